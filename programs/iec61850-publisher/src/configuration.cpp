#include "configuration.hpp"

#include "quorin/iec61850-common/signal_config.hpp"
#include "server.hpp"

namespace Iec61850Publisher {
namespace {

bool LegacyUsesTls(const Iec61850::Json& entry) {
  const auto type = entry.get<std::string>("type");
  if (type != "tcp" && type != "tls") throw std::runtime_error("Invalid link type specifier: " + type);
  return type == "tls";
}

}  // namespace

Iec61850::Resources ReadServers(boost::asio::io_context& io, const Iec61850::Json& root, const Options& options) {
  return Iec61850::Explained("JSON parse failure: ", [&] {
    const bool legacy = root.count("servers") != 0;
    if (!legacy && root.count("devices") == 0) throw std::invalid_argument("No servers configured");

    Iec61850::Resources channels;
    for (const auto& [key, entry] : root.get_child(legacy ? "servers" : "devices")) {
      if (!entry.get<bool>("enable")) continue;
      const bool tls = legacy ? LegacyUsesTls(entry) : entry.get<bool>("tls");
      channels.push_back(std::make_unique<Server>(io, ServerConfig(entry, tls, options)));
      for (const auto& device : legacy ? Iec61850::ReadNestedDevices(entry) : Iec61850::ReadFlatDevices(entry)) {
        channels.back()->AddLogicalDevice(device);
      }
    }
    return channels;
  });
}

}  // namespace Iec61850Publisher
