#include "../input_file.hpp"
#include "quorin/dlms/objects.hpp"

// A saved object list that is damaged must be refused or read, and nothing worse.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorin::dlms::LoadObjects(InputFile(data, size));
  return 0;
}
