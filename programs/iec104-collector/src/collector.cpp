#include "collector.hpp"

#include <iostream>

#include "iec104_client.hpp"
#include "quorin/daemon/stop_each.hpp"

namespace quorin::iec104 {
namespace {

class Collector : public daemon::Service {
 public:
  Collector(boost::asio::io_context& io, std::vector<StationConfig> stations)
      : io_(io), stations_(std::move(stations)) {}

  void Start() override {
    QLOG_DEBUG(kLog) << "Loaded " << stations_.size() << " clients.";
    QLOG_INFO(kLog) << "Starting...";
    for (const StationConfig& station : stations_) StartClient(station);
    if (clients_.empty() && !stations_.empty()) throw std::runtime_error("No station could be started");
  }

  void Launch() override {
    // The wait for a signal alone would keep the loop running.
    if (clients_.empty()) io_.stop();
  }

  void Stop() override { daemon::StopEach(clients_, &Iec104Client::Stop, kLog); }

 private:
  // A station that cannot be served does not keep the others from running.
  void StartClient(const StationConfig& station) {
    try {
      auto client = std::make_unique<Iec104Client>(io_, station);
      if (!client->Start()) throw std::runtime_error("Redis cannot be reached");
      clients_.push_back(std::move(client));
    } catch (const std::exception& error) {
      const std::string text = "Station " + station.alias + " is left out: " + error.what();
      QLOG_ERROR(kLog) << text;
      std::cerr << "iec104-collector: " << text << std::endl;
    }
  }

  boost::asio::io_context& io_;
  const std::vector<StationConfig> stations_;  // the clients refer to them
  std::vector<std::unique_ptr<Iec104Client>> clients_;
};

}  // namespace

std::unique_ptr<daemon::Service> MakeCollector(boost::asio::io_context& io, const daemon::Config& config) {
  return std::make_unique<Collector>(io, StationConfig::Load(config.Get<std::string>("config")));
}

}  // namespace quorin::iec104
