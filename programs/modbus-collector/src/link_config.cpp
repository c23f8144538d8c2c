/*
 * Reads an element of "links" in its older or newer form. LinkConfig takes what all kinds share,
 * and the serial and TCP versions add their own keys and rethrow JSON errors as invalid_argument
 * with a lead that names the kind.
 */
#include "link_config.hpp"

#include "quorin/daemon/json.hpp"
#include "quorin/io/serial_keys.hpp"

namespace Modbus {

using quorin::JsonError;
using quorin::daemon::FirstKey;
using quorin::daemon::Json;
using std::chrono::milliseconds;

std::string LinkKind(const Json& link) { return link.get<std::string>(FirstKey(link, {"type", "mode"})); }

LinkConfig::LinkConfig(const Json& link)
    : serial_delay(link.get("serial_delay", 50)),
      comm_restart_delay(link.get("comm_restart_delay", 500)),
      keep_alive_timeout(link.get("keep_alive_timeout", 60)) {
  if (const std::string kind = LinkKind(link); kind == "tcp") {
    frame_type = FrameType::TCP;
    // The presence of "type" marks the newer form and so decides which key holds the host.
    endpoint = link.get<std::string>(link.count("type") ? "host" : "ip");
    name = "TCP_" + endpoint + ":" + link.get<std::string>("port");
  } else {
    // Any kind other than "tcp" and "ascii" is taken as RTU.
    frame_type = kind == "ascii" ? FrameType::ASCII : FrameType::RTU;
    name = endpoint = link.get<std::string>("device");
  }
}

// The try surrounds the initialisers too, since that is where the keys are read; one inside the
// body would not catch their errors.
SerialConfig::SerialConfig(const Json& element) try : link(element), serial(quorin::io::ReadSerialKeys(element)) {
} catch (const JsonError& error) {
  throw std::invalid_argument(std::string("Serial config error: ") + error.what());
}

TCPConfig::TCPConfig(const Json& element) try : link(element) {
  // Makes both fields the same text, whichever key LinkConfig has read.
  link.endpoint = host = element.get<std::string>(FirstKey(element, {"host", "ip"}));
  bind = element.get("bind", "0.0.0.0");
  const int number = element.get("port", -1);
  // Checked as an int because 16 bits would wrap: 70000 would turn into 4464, but here it becomes
  // 502, as does a text that is no number.
  port = number >= 0 && number <= 0xFFFF ? number : 502;
  reconnect_delay = milliseconds(element.get("reconnect_delay", 3000));
  // It also bounds each attempt, so without a pause the link would never connect, and try again at full speed.
  if (reconnect_delay.count() <= 0) throw std::invalid_argument("TCP config error: reconnect_delay must be above 0");
} catch (const JsonError& error) {
  throw std::invalid_argument(std::string("TCP config error: ") + error.what());
}

}  // namespace Modbus
