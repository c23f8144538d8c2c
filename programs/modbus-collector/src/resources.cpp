#include "resources.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>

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

void Resources::StopMasters(boost::asio::io_context& io) {
  quorin::daemon::StopEach(stations_, &ModbusCollector::MasterStation::EndPulses, "MODBUS-COLLECTOR",
                           "Cannot stop station: ");
  Milliseconds bound{0};
  for (const auto& station : stations_) {
    if (station->OffWritesWait()) bound = std::max(bound, station->StopBound());
  }
  const auto waiting = [this] {
    return std::ranges::any_of(stations_, [](const auto& station) { return station->OffWritesWait(); });
  };
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (waiting() && std::chrono::steady_clock::now() < deadline) {
    try {
      io.run_one_until(deadline);
    } catch (const std::exception& error) {
      // Redis, most likely, which may be why we stop: the off writes go on all the same.
      QLOG_DEBUG("MODBUS-COLLECTOR") << "While the off writes leave: " << error.what();
    }
  }
  // Once Redis has failed one station, the others do not wait for it too.
  bool redis_answers = true;
  for (const auto& station : stations_) {
    try {
      station->Stop(redis_answers);
    } catch (const quorin::redis::ConnectionError& error) {
      redis_answers = false;
      QLOG_ERROR("MODBUS-COLLECTOR") << "Cannot stop station: " << error.what();
    } catch (const std::exception& error) {
      QLOG_ERROR("MODBUS-COLLECTOR") << "Cannot stop station: " << error.what();
    }
  }
}

}  // namespace Modbus
