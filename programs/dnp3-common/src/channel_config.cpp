#include "channel_config.hpp"

#include <boost/algorithm/string/case_conv.hpp>

#include "line.hpp"
#include "quorin/daemon/stop_each.hpp"
#include "quorin/dnp3-common/logging.hpp"

namespace quorinDNP3 {
namespace {

namespace tls = quorin::tls;
using quorin::daemon::ChildOrEmpty;
using quorin::daemon::FirstKey;
using quorin::io::SerialConfig;

std::string ReadTransport(const Json& link) {
  std::string transport = boost::to_upper_copy(link.get<std::string>(FirstKey(link, {"transport_type", "mode"})));
  if (transport == "UDP") throw std::runtime_error("UDP is not supported");
  if (transport != "TCP" && transport != "TLS" && transport != "SERIAL") {
    throw std::invalid_argument("transport_type definition error");
  }
  return transport;
}

tls::Target ReadEndpoints(const Json& link) {
  if (link.count("bind") == 0) {
    return {link.get<std::string>("host"), ReadUint16(link, "port"), link.get<std::string>("bind_address")};
  }
  return {link.get("host", "127.0.0.1"), ReadPort(link, "port", 20000), link.get("bind", "0.0.0.0")};
}

tls::Settings ReadTls(const Json& link, const std::string& directory) {
  const auto name = [&link](const char* key, const char* older_key) {
    return link.get_optional<std::string>(FirstKey(link, {key, older_key}));
  };
  const auto certificate = name("local_cert_name", "tls_local_certificate");
  if (!certificate) throw std::invalid_argument("Unable to find tls certificates's name");
  const auto ca = name("ca_cert_name", "tls_peer_certificate");
  if (!ca) QLOG_INFO(kPrefix) << "CA certificate not found, using local instead ...";
  const auto key = name("local_keyfile_name", "tls_private_key");
  if (!key) QLOG_INFO(kPrefix) << "Local Keyfile not found, using certificate file instead ...";
  return {.ca_file = directory + ca.value_or(*certificate),
          .certificate_file = directory + *certificate,
          .key_file = directory + key.value_or(*certificate),
          .verify_depth = 0};
}

SerialConfig ReadSerial(const Json& link) {
  SerialConfig serial;
  serial.device = link.get("device", "/dev/tty0");
  serial.baudrate = link.get("baudrate", 9600U);
  serial.data_bits = link.get<std::uint8_t>("databits", 8);
  const int stop_bits = link.get("stopbits", 1);
  serial.stop_bits = stop_bits == 2 || stop_bits == 3 ? 2 : 1;
  serial.close_delay_ms = 0;

  const std::string parity = boost::to_upper_copy(link.get<std::string>("parity"));
  if (parity == "EVEN") serial.parity = SerialConfig::kEvenParity;
  if (parity == "ODD") serial.parity = SerialConfig::kOddParity;
  const std::string flow = boost::to_upper_copy(link.get("flowcontrol", "none"));
  if (flow == "SW" || flow == "SOFTWARE") serial.flow_control = SerialConfig::kSoftwareFlowControl;
  if (flow == "HW" || flow == "HARDWARE") serial.flow_control = SerialConfig::kHardwareFlowControl;
  return serial;
}

std::string FirstAlias(const Json& link) {
  for (const auto& [stations_key, alias_key] : {std::pair{"slaves", "alias"}, {"devices", "device_alias"}}) {
    const Json& stations = ChildOrEmpty(link, stations_key);
    if (!stations.empty()) return stations.front().second.get<std::string>(alias_key);
  }
  return "";
}

ServerSettings ReadServer(const Json& link, const tls::Target& endpoints) {
  if (link.count("host") == 0) throw std::runtime_error("Host ip address must be set");
  const Json& hosts = link.get_child("host");
  ServerSettings server{endpoints.local_address, endpoints.port, quorin::daemon::Texts(hosts),
                        PeerTracker(PeerTracker::Side::kOutstation, ConnectionType::TCP, FirstAlias(link))};
  // The masters of a list show in the tracker from the start; a single one only once it has connected.
  for (const auto& host : hosts) server.tracker.Mark(host.second.data(), false);
  return server;
}

// Null when the TLS files do not load.
std::unique_ptr<Line> MakeNetworkLine(const Json& link, const tls::Target& endpoints, bool secure,
                                      const dnp3::Logger& logger, const Environment& environment) {
  const bool listens = environment.program.listens;
  const std::optional<tls::Settings> files = secure ? std::optional(ReadTls(link, environment.tls_path)) : std::nullopt;
  std::optional<ServerSettings> server = listens ? std::optional(ReadServer(link, endpoints)) : std::nullopt;
  TlsContext context;
  try {
    if (files) context.emplace(listens ? tls::Role::kServer : tls::Role::kClient, *files);
  } catch (const tls::ContextError& error) {
    QLOG_ERROR(kPrefix) << "Unable to create tls client: " << error.what() << " (" << error.file() << ")";
    return nullptr;
  }
  if (server) return MakeServerLine(environment.io, logger, std::move(*server), context);
  return MakeClientLine(environment.io, logger, endpoints, context);
}

}  // namespace

ChannelConfig::ChannelConfig(const Json& link, const Environment& environment) : enable_(link.get("enable", false)) {
  const std::string transport = ReadTransport(link);
  const dnp3::Logger logger = ConsoleLogger(link.get("channel_name", transport), environment.log_filter);
  const bool is_serial = transport == "SERIAL";
  std::string host;
  if (is_serial) {
    const SerialConfig serial = ReadSerial(link);
    host = serial.device;
    line_ = MakeSerialLine(environment.io, logger, serial);
  } else {
    const tls::Target endpoints = ReadEndpoints(link);
    host = endpoints.host;
    line_ = MakeNetworkLine(link, endpoints, transport == "TLS", logger, environment);
  }
  if (!line_) return;
  const ConnectionType connection = is_serial ? ConnectionType::SERIAL : ConnectionType::TCP;
  ReadStations(link, environment.program, {environment.io, line_->channel(), connection, host, environment.log_filter});
}

ChannelConfig::~ChannelConfig() = default;

void ChannelConfig::ReadStations(const Json& link, const Program& program, const LinkContext& context) {
  for (const auto& element : ChildOrEmpty(link, FirstKey(link, {program.stations_key, "devices"}))) {
    std::unique_ptr<StationConfig> station;
    try {
      station = program.make_station(element.second, context);
    } catch (const StationError& error) {
      QLOG_ERROR(kPrefix) << error.what() << "; the station is left out";
      continue;
    }
    if (!station->enabled()) continue;
    if (line_->channel().Add(station->stack())) {
      stations_.push_back(std::move(station));
    } else {
      QLOG_ERROR(kPrefix) << "Station " << station->name() << " is left out: its pair of link addresses is taken";
    }
  }
}

void ChannelConfig::EnableStations() {
  for (const auto& station : stations_) station->Enable();
  if (!stations_.empty()) line_->Start();
}

// Redis may be why we stop; the other stations and the tracker files must still be seen to.
void ChannelConfig::DisableStations() {
  quorin::daemon::StopEach(stations_, &StationConfig::Disable, kPrefix);
  if (!stations_.empty()) line_->Shutdown();
}

}  // namespace quorinDNP3
