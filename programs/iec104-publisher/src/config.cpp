#include "config.hpp"

#include "quorin/daemon/json.hpp"
#include "quorin/iec10x/publisher_services.hpp"
#include "quorin/log/log.hpp"

namespace quorin::iec104 {
namespace {

using daemon::Json;
using iec10x::AsduType;

AsduType InterrogationType(AsduType configured) {
  static constexpr std::pair<int, int> kTypes[] = {{1, 1},  {3, 3},  {5, 5},  {9, 9},  {11, 11}, {13, 13}, {21, 21},
                                                   {30, 1}, {31, 3}, {32, 5}, {34, 9}, {35, 11}, {36, 13}};
  for (const auto& [signal_type, answer_type] : kTypes) {
    if (signal_type == static_cast<int>(configured)) return static_cast<AsduType>(answer_type);
  }
  return AsduType::TYPEUNDEF;
}

constexpr publisher::Dialect kDialect{.log_prefix = kLog,
                                      .status_by_tag_job_todo = true,
                                      .bitstring_commands = false,
                                      .untyped_commands = true,
                                      .interrogation_type = InterrogationType};

bool AsksForTls(const Json& node) {
  if (const auto number = node.get_optional<std::int64_t>("tls")) return *number != 0;
  const std::string text = node.get("tls", "");
  if (text == "true") return true;
  if (text == "false" || text == "null" || (text.empty() && daemon::ChildOrEmpty(node, "tls").empty())) return false;
  // Taken for "off", a misspelling would serve everybody in the clear.
  throw std::invalid_argument("tls must be an integer, true or false");
}

// A peer is known by its dotted address, also on an IPv6 server.
std::string WithoutIpv4Mapping(const std::string& host) {
  constexpr std::string_view kMapped = "::ffff:";
  return host.starts_with(kMapped) && host.find('.') != std::string::npos ? host.substr(kMapped.size()) : host;
}

void TlsForm(const Json& node, const std::string& folder, TLSConfig& tls) {
  const auto file = [&](const char* key, const char* older_key) -> std::optional<std::string> {
    const auto name = node.get_optional<std::string>(daemon::FirstKey(node, {key, older_key}));
    return name ? std::optional(folder + *name) : std::nullopt;
  };
  const auto certificate = file("tls_local_certificate", "local_cert_name");
  if (!certificate) throw std::invalid_argument("Unable to find tls certificate's filenames or paths");
  const auto ca = file("tls_peer_certificate", "ca_cert_name");
  if (!ca) QLOG_INFO("TLS") << "CA certificate not found, using local instead ...";
  const auto key = file("tls_private_key", "local_keyfile_name");
  if (!key) QLOG_INFO("TLS") << "Local Keyfile not found, using certificate file instead ...";

  tls.certificate_file = *certificate;
  tls.ca_file = ca.value_or(*certificate);
  tls.key_file = key.value_or(*certificate);
  tls.verify_depth = 2;
  tls.allow_tls10 = tls.allow_tls11 = true;
}

void ReadServer(const Json& node, const std::string& tls_path, MasterStationConfig& config) {
  config.port = node.get<int>("port");
  config.bind_address = node.get<std::string>("bind_address");
  config.tls.tls = AsksForTls(node);
  if (config.tls.tls) TlsForm(node, tls_path, config.tls);
}

// Whether the station is enabled.
bool AddStation(const Json& node, MasterStationConfig& config) {
  if (config.stations.emplace_back(node).enable) return true;
  config.stations.pop_back();
  return false;
}

void ReadDevices(const Json& devices, const std::string& tls_path, MasterStationConfig& config) {
  bool tls_wanted = false;
  for (const auto& [unnamed, device] : devices) {
    ReadServer(device, tls_path, config);
    config.command_age_ms = device.get("command_age_ms", 0);
    if (AddStation(device, config) && config.tls.tls) tls_wanted = true;
  }
  if (tls_wanted && !config.tls.tls) {
    throw std::invalid_argument("An enabled device asks for TLS, but the last device, which decides, does not");
  }
}

}  // namespace

ClientConfig::ClientConfig(const Json& node)
    : Station(node, kDialect), tracker(ConnectionsTracker::TCP, "IEC104-publisher", protocol, alias) {
  if (node.count("host") == 0) throw std::runtime_error("host ip address must be set");
  for (const std::string& text : daemon::Texts(node.get_child("host"))) {
    const std::string host = WithoutIpv4Mapping(text);
    hosts.insert(host);
    tracker.disconnect(host);
  }
  link = {.w = node.get<int>("rwt"),
          .k = node.get<int>("swt"),
          .t1 = node.get<int>("t1"),
          .t2 = node.get<int>("t2"),
          .t3 = node.get<int>("t3"),
          .message_size = message_size,
          .empty_asdu = EmptyAsdu()};
  command_timeout_ms = node.get("command_timeout_ms", 30000);
  RequireRange("swt", link.k, 1, kSequenceMask);
  RequireRange("command_timeout_ms", command_timeout_ms, 0, std::numeric_limits<int>::max());
  ReadSignals(node);
}

int ClientConfig::ObjectRoom() const {
  constexpr int kLongestApdu = 255;
  constexpr int kFixedOctets = 8;
  return std::clamp(message_size, 0, kLongestApdu) - kFixedOctets - cot_size - asdu_size;
}

MasterStationConfig MasterStationConfig::Load(const std::string& path, const std::string& tls_path) {
  const Json root = daemon::ReadJsonFile(path);
  MasterStationConfig config;
  if (root.count("devices") != 0) {
    ReadDevices(root.get_child("devices"), tls_path, config);
  } else {
    ReadServer(root, tls_path, config);
    for (const auto& [unnamed, station] : daemon::ChildOrEmpty(root, "stations")) AddStation(station, config);
  }
  iec10x::CheckRange("port", config.port, 0, 0xFFFF);
  return config;
}

}  // namespace quorin::iec104
