#include "settings.hpp"
#include "../input_file.hpp"
#include "quorin/daemon/json.hpp"

// The configuration as the configuration tools write it. What the reader refuses, start-up reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) try {
  const quorin::daemon::Json root = quorin::daemon::ReadJsonFile(InputFile(data, size));
  for (const auto& device : quorin::daemon::ChildOrEmpty(root, "devices")) {
    if (!device.second.get<bool>("enable")) continue;
    cloud_uplink::Settings settings;
    settings.Init(device.second);
  }
  return 0;
} catch (const std::runtime_error&) {
  return 0;
}
