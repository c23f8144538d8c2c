#pragma once

#include "quorin/iec61850-common/config_reading.hpp"
#include "quorin/tls/context.hpp"

namespace Iec61850Collector {

struct ClientConfig {
  ClientConfig(const Iec61850::Json& entry, bool use_tls, const std::string& tls_path);

  std::string host;
  std::uint16_t port = 0;
  std::string alias;
  std::string ied_name;
  std::string originator;
  std::optional<std::string> password;
  std::optional<quorin::tls::Context> tls;
};

struct RCBConfig {
  std::string reference;
  std::uint32_t integrity_period_ms = 0;  // 0 leaves the server's
};

struct DatasetConfig {
  static DatasetConfig ReadNested(const Iec61850::Json& entry);
  // Takes the report control block that a signal of the flat form names, unless it is listed already.
  void AddRCB(const Iec61850::Json& signal);

  std::string reference;
  std::vector<RCBConfig> blocks;
};

// The only status that is ever published. Status signals of other types are accepted.
inline constexpr const char* kCommunicationStatus = "communication_status";

struct DeviceStatusConfig {
  explicit DeviceStatusConfig(const Iec61850::Json& entry);

  bool enable = false;
  std::string type;
  std::string output_topic;
};

}  // namespace Iec61850Collector
