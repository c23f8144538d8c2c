#pragma once

#include <chrono>
#include <string>

#include "modbus_frame.hpp"
#include "quorin/io/serial_config.hpp"
#include "quorin/json.hpp"

// An element of "links". Its older form has the keys `mode` and `ip`, the newer one `type` and `host`.
namespace Modbus {

// "rtu", "ascii", "tcp" or whatever else the element says.
std::string LinkKind(const quorin::Json& link);

struct LinkConfig {
  explicit LinkConfig(const quorin::Json& link);

  FrameType frame_type;
  std::string endpoint;  // the device or the host
  std::string name;
  std::chrono::milliseconds serial_delay;
  std::chrono::milliseconds comm_restart_delay;
  int keep_alive_timeout;  // seconds
};

struct SerialConfig {
  explicit SerialConfig(const quorin::Json& element);

  LinkConfig link;
  quorin::io::SerialConfig serial;
};

struct TCPConfig {
  explicit TCPConfig(const quorin::Json& element);

  LinkConfig link;
  std::string host;
  std::string bind;
  std::uint16_t port;
  std::chrono::milliseconds reconnect_delay;
};

}  // namespace Modbus
