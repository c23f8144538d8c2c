#include "collector.hpp"

#include "iec101_client.hpp"

namespace quorin::iec101 {

std::unique_ptr<daemon::Service> MakeCollector(boost::asio::io_context& io, const daemon::Config& config) {
  StationConfig station(config.Get<std::string>("config"));
  if (!station.enable) throw daemon::NothingToDo("Device is disabled, stopping");
  station.Check();
  QLOG_INFO(kLog) << "Starting...";
  return std::make_unique<Iec101Client>(io, std::move(station));
}

}  // namespace quorin::iec101
