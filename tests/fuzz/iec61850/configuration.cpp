#include "quorin/json.hpp"

#include "../input_file.hpp"
#include "quorin/iec61850-common/config_reading.hpp"

namespace {

void UnfoldAll(const Iec61850::Json& node) {
  Iec61850::ForEachSignal(node, UnfoldAll);
  for (const auto& child : node) UnfoldAll(child.second);
}

}  // namespace

// Every node's signals, at any depth, are visited without harm.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) try {
  UnfoldAll(Iec61850::ReadConfiguration(InputFile(data, size)));
  return 0;
} catch (const quorin::JsonError&) {
  return 0;
}
