#pragma once

#include <functional>

#include "modbus_frame.hpp"

namespace Modbus {

// What the front of a receive buffer holds. A frame is known by its length alone, never by a pause on the line.
struct Framed {
  std::size_t size = 0;  // the bytes to remove: none while a frame is incomplete, all of them after garbage
  std::optional<ModbusFrame> frame;
};

using StationFilter = std::function<bool(std::uint8_t address)>;

// Garbage, which includes a frame from an address that is no station's, is logged.
Framed ReadResponse(FrameType type, quorin::ByteView buffer, const StationFilter& is_station);

}  // namespace Modbus
