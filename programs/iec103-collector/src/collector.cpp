#include "collector.hpp"

#include "log_prefix.hpp"
#include "quorin/daemon/stop_each.hpp"
#include "station_handler.hpp"

namespace quorin::iec103 {
namespace {

constexpr int kExitIncompleteConfiguration = 1;
constexpr int kExitFailedToStart = 3;

class Collector : public daemon::Service {
 public:
  Collector(boost::asio::io_context& io, std::map<int, StationConfig> configs)
      : io_(io), configs_(std::move(configs)), link_(io, configs_.begin()->second) {}

  void Start() override {
    bool started = link_.Start();
    for (const auto& [number, config] : configs_) {
      stations_.push_back(std::make_unique<StationHandler>(io_, link_, config));
      if (!stations_.back()->Start()) started = false;
    }
    if (!started) throw daemon::StartError("Failed to start", kExitFailedToStart);
  }

  void Stop() override {
    daemon::StopEach(stations_, &StationHandler::Stop, kLog);
    link_.Stop();
  }

 private:
  boost::asio::io_context& io_;
  const std::map<int, StationConfig> configs_;  // the handlers refer to them
  LinkHandler link_;
  std::vector<std::unique_ptr<StationHandler>> stations_;
};

}  // namespace

std::unique_ptr<daemon::Service> MakeCollector(boost::asio::io_context& io, const daemon::Config& config) {
  const auto path = config.Get<std::string>("config");
  if (path.empty()) throw daemon::StartError("Incomplete configuration", kExitIncompleteConfiguration);

  LineConfig line = LineConfig::Load(path);
  if (line.stations.empty()) throw daemon::NothingToDo("No enabled stations, stopping");
  QLOG_INFO(kLog) << "Starting with " << line.configured << " link(s) configured...";
  return std::make_unique<Collector>(io, std::move(line.stations));
}

}  // namespace quorin::iec103
