/*
 * Turns one JSON entry of the configuration into the settings of a server. Required keys throw
 * when absent, the others fall back to defaults, and several settings may be given under either of
 * two names. TLS material is loaded last, and only if the caller asks for it.
 */
#include "server_config.hpp"

#include "quorin/iec61850-common/channel.hpp"
#include "quorin/iec61850-common/security_config.hpp"

namespace Iec61850Publisher {
namespace {

using Iec61850::GetUnsigned;
using Iec61850::Json;
using quorin::daemon::FirstKey;
using quorin::daemon::Texts;

// The configuration names the SCL file from which the model file was made.
std::string ModelFileName(const std::string& name) { return name.substr(0, name.rfind('.')) + ".cfg"; }

// The key must be there, though its list may be empty. Empty texts are removed because the length
// of the list also bounds the number of connections: two addresses and one "" allow two.
std::vector<std::string> ReadAllowedClients(const Json& entry) {
  const auto member = entry.get_child_optional(FirstKey(entry, {"clients", "host"}));
  if (!member) throw std::invalid_argument("Allowed clients IP addresses must be set.");
  std::vector<std::string> addresses = Texts(*member);
  std::erase(addresses, "");
  return addresses;
}

// An absent or unknown edition counts as edition 2.
stack::Edition ReadEdition(const Json& entry) {
  const std::string text = entry.get("edition", "");
  return text == "1" ? stack::Edition::k1 : text == "2.1" ? stack::Edition::k2_1 : stack::Edition::k2;
}

// The list of allowed certificates has to be set before Load, which makes the context from the
// finished configuration.
quorin::tls::Context LoadTls(const Json& entry, const std::string& tls_path) {
  Iec61850::TLSConfig config(entry, tls_path);
  const std::string key = FirstKey(entry, {"allowed_certificates", "tls_clients_certificates"});
  if (const auto allowed = entry.get_child_optional(key)) config.AllowOnly(Texts(*allowed));
  return config.Load(quorin::tls::Role::kServer);
}

}  // namespace

ServerConfig::ServerConfig(const Json& entry, bool use_tls, const Options& options)
    : log_command_results(options.log_command_results),
      settings{.vendor = "Quorin", .model = "qim-quorin-iec61850-publisher", .revision = Iec61850::kVersion} {
  // These four have no default, so a missing one throws and the server is not built.
  Iec61850::Explained(Iec61850::kParameterNotFound, [&] {
    alias = entry.get<std::string>(FirstKey(entry, {"alias", "device_alias"}));
    // Only the last extension is replaced: "plant.v2.scd" becomes "plant.v2.cfg", and a name
    // without a dot just gains ".cfg". The folder is put in front as it is, so models_path must
    // end with its separator.
    model_path = options.models_path + ModelFileName(entry.get<std::string>("model_filename"));
    ied_name = entry.get<std::string>("ied_name");
    port = entry.get<int>("port");
  });
  bind_address = entry.get(FirstKey(entry, {"bind", "bind_address"}), "");
  // An empty text counts as absent, and the server then listens on all IPv4 interfaces.
  if (bind_address.empty()) bind_address = "0.0.0.0";
  allowed_clients = ReadAllowedClients(entry);
  edition = ReadEdition(entry);

  const auto number = [&](std::initializer_list<const char*> keys, std::uint32_t absent) {
    return GetUnsigned(entry, FirstKey(entry, keys), absent);
  };
  command_ack_timeout = std::chrono::milliseconds(number({"command_ack_timeout_ms"}, 3000));
  settings.buffered_size = number({"report_buffered_size", "report_buff_size"}, 65536);
  settings.unbuffered_size = number({"report_unbuffered_size", "report_unbuff_size"}, 65513);

  settings.password = Iec61850::Authentication::ReadPassword(entry, use_tls);
  if (use_tls) tls = LoadTls(entry, options.tls_path);
}

}  // namespace Iec61850Publisher
