#include "runner.hpp"

#include "quorin/iec10x/publisher_feed.hpp"
#include "quorin/iec10x/publisher_services.hpp"
#include "quorin/iec10x/system_status.hpp"
#include "server.hpp"

namespace quorin::iec104 {
namespace {

// What all connections share: the subscriptions that fill the event lists, the clock's status and the server.
class Iec104Runner : public daemon::Service {
 public:
  Iec104Runner(boost::asio::io_context& io, MasterStationConfig config)
      : config_(std::move(config)),
        subscriber_(io, "iec104s-server-sub"),
        writer_(io, "iec104s-server-cache"),
        server_(io, config_),
        watcher_(io, "svxhubd", writer_) {
    for (const ClientConfig& station : config_.stations) {
      feeds_.emplace_back(io, station, writer_, [this, &station] { server_.EventAction(station); });
    }
  }

  void Start() override {
    if (!subscriber_.Start() || !writer_.Start()) {
      const std::string& failure = subscriber_.failure().empty() ? writer_.failure() : subscriber_.failure();
      throw std::runtime_error(redis::WithCause("Could not start signal subscriber", failure));
    }
    watcher_.ServiceBind(SystemStatus::kTimeSynchronisation, [this](bool synchronised) { TimeSync(synchronised); });
    for (publisher::EventFeed& feed : feeds_) feed.Subscribe(subscriber_, /*recall=*/false);
    server_.StartAccept();
  }

  // The sessions go first, so that the last events stay in their lists for the next run.
  void Stop() override {
    server_.Shutdown();
    for (publisher::EventFeed& feed : feeds_) feed.Flush();
  }

 private:
  void TimeSync(bool synchronised) {
    QLOG_DEBUG(kLog) << "IEC104S Runner: " << publisher::TimeSyncText(synchronised);
    server_.TimeSync(synchronised);
  }

  MasterStationConfig config_;
  redis::LocalClient subscriber_;
  redis::LocalClient writer_;
  Server server_;
  SystemStatus watcher_;
  std::deque<publisher::EventFeed> feeds_;
};

}  // namespace

std::unique_ptr<daemon::Service> MakeRunner(boost::asio::io_context& io, const daemon::Config& options) {
  QLOG_INFO(kLog) << "Starting...";
  auto config = MasterStationConfig::Load(options.Get<std::string>("config"), options.Get<std::string>("tls_path"));
  QLOG_DEBUG(kLog) << "Loaded " << config.stations.size() << " clients.";
  QLOG_INFO(kLog) << "Starting...";
  return std::make_unique<Iec104Runner>(io, std::move(config));
}

}  // namespace quorin::iec104
