#include "quorin/log/log.hpp"
#include "response_framing.hpp"
#include "todo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Modbus;
  quorin::log::set_output_level(quorin::log::kNowhere);
  const quorin::ByteView bytes(data, size);
  for (const FrameType type : {FrameType::RTU, FrameType::ASCII, FrameType::TCP}) {
    const Framed framed = ReadResponse(type, bytes, [](std::uint8_t address) { return address != 9; });
    // A frame that used no bytes would keep a caller's loop in place.
    if (framed.size > size || (framed.frame && framed.size == 0)) __builtin_trap();
    if (framed.frame) framed.frame->ResponseText();
  }
  try {
    ModbusCollector::Todo::Parse(std::string(quorin::AsText(bytes)));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
