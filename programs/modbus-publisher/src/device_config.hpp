#pragma once

#include <functional>
#include <map>
#include <set>

#include "data_signal.hpp"
#include "quorin/io/serial_config.hpp"
#include "quorin/json.hpp"
#include "responder.hpp"

namespace modbusPublisher {

// The status signals that get records. Others, such as DEVICE_ERROR, are accepted and stay empty.
enum class StatusType { COMMUNICATION_STATUS, DEVICE_RUNNING };

// The elements of a device's "signals", handed over one at a time.
struct SignalList {
  std::size_t count;
  std::function<void(const std::function<void(const quorin::Json&)>& visit)> read;
};

// The one device that a process serves.
struct DeviceConfig {
  // Throws for a missing or faulty key. Of a device that is not enabled nothing is read, so it serves nobody.
  explicit DeviceConfig(const quorin::Json& root);
  // The same with the signals read from elsewhere, for a device whose tree holds none.
  DeviceConfig(const quorin::Json& root, const SignalList& signals);

  Mode mode = Mode::RTU;
  std::string alias;
  quorin::io::SerialConfig serial;
  std::string bind_address;
  int port = 0;
  std::set<std::string> hosts;  // the masters that may connect
  int keep_alive_timeout = 60;  // seconds
  Signals signals;
  std::map<StatusType, std::string> status_topics;
};

// The device of a configuration file, read as DeviceConfig reads its tree.
DeviceConfig ReadDeviceConfig(const std::string& path);

}  // namespace modbusPublisher
