#include "resources.hpp"

#include "link_serial.hpp"
#include "link_tcp.hpp"
#include "quorin/daemon/stop_each.hpp"
#include "quorin/log/log.hpp"

namespace Modbus {

using quorin::daemon::Json;

void Resources::AddConfig(boost::asio::io_context& io, const Json& root) {
  if (root.count("links") == 0) throw std::runtime_error("No links configured");
  try {
    for (const auto& element : root.get_child("links")) AddLink(io, element.second);
  } catch (const std::exception& error) {
    QLOG_ERROR("MODBUS") << "JSON parse failure: " << error.what();
  }
}

void Resources::AddLink(boost::asio::io_context& io, const Json& element) {
  if (!element.get<bool>("enable")) return;
  const std::string kind = LinkKind(element);
  if (kind == "tls") return;
  if (kind == "rtu" || kind == "ascii") {
    links_.push_back(std::make_unique<LinkSerial>(io, SerialConfig(element)));
  } else if (kind == "tcp") {
    links_.push_back(std::make_unique<LinkTCP>(io, TCPConfig(element)));
  } else {
    throw std::runtime_error("Invalid link type specifier: " + kind);
  }

  const std::string key = quorin::daemon::FirstKey(element, {"masters", "devices"});
  for (const auto& station : quorin::daemon::ChildOrEmpty(element, key)) {
    const ModbusCollector::MasterStationConfig config(station.second);
    if (config.enable)
      stations_.push_back(std::make_unique<ModbusCollector::MasterStation>(io, config, *links_.back()));
  }
}

bool Resources::StartMasters() {
  try {
    for (const auto& station : stations_) station->Start();
    return true;
  } catch (const std::exception& error) {
    start_failure_ = error.what();
    QLOG_ERROR("MODBUS-COLLECTOR") << "Cannot start stations: " << start_failure_;
    return false;
  }
}

void Resources::StopMasters() {
  quorin::daemon::StopEach(stations_, &ModbusCollector::MasterStation::Stop, "MODBUS-COLLECTOR",
                           "Cannot stop station: ");
}

}  // namespace Modbus
