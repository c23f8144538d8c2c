#include <cstdlib>
#include <sstream>

#include "quorin/iec10x/information_object.hpp"
#include "quorin/log/log.hpp"

using namespace quorin;
using quorin::iec10x::AsduType;
using quorin::iec10x::InformationObject;

// An ASDU type, and the text of a record that is to go onto the wire as that type.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  log::set_output_level(log::kNowhere);
  if (size == 0) return 0;
  const auto record = RedisRecord::TryParse(std::string(AsText({data + 1, size - 1})));
  if (!record) return 0;

  InformationObject sent(3, static_cast<AsduType>(data[0]));
  Bytes wire;
  try {
    sent.fromRedisRecord(*record);
    std::ostringstream() << sent;
    wire = sent.Create();
  } catch (const std::exception&) {
    return 0;
  }
  // An object of another length than its type's would shift all that follow it in the ASDU.
  if (InformationObject(3, sent.type).Read(wire, /*sequence=*/false) != std::ssize(wire)) std::abort();
  return 0;
}
