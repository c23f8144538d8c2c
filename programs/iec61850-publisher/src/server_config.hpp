#pragma once

#include "quorin/iec61850-common/config_reading.hpp"
#include "quorin/iec61850/server.hpp"
#include "quorin/tls/context.hpp"

namespace Iec61850Publisher {

namespace stack = quorin::iec61850;

inline constexpr const char* kLog = "IEC61850-PUBLISHER";

// From the command line and the INI file.
struct Options {
  std::string tls_path;
  std::string models_path;
  bool log_command_results = false;
};

struct ServerConfig {
  ServerConfig(const Iec61850::Json& entry, bool use_tls, const Options& options);

  std::string alias;
  std::string model_path;
  std::string ied_name;
  int port = 0;
  std::string bind_address;
  std::vector<std::string> allowed_clients;  // there may be as many connections as this has entries
  stack::Edition edition = stack::Edition::k2;
  std::chrono::milliseconds command_ack_timeout{};
  bool log_command_results = false;
  stack::ServerSettings settings;
  std::optional<quorin::tls::Context> tls;
};

}  // namespace Iec61850Publisher
