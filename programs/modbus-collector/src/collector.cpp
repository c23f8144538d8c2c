/*
 * Wraps the Modbus resources as a daemon service: the constructor reads the configuration, and
 * Start and Stop run the masters made from it.
 */
#include "collector.hpp"

#include "resources.hpp"

namespace quorin::modbus {
namespace {

class Collector : public daemon::Service {
 public:
  // Everything is read here, so a missing path or an unreadable file already fails while the
  // service is being built, before any master starts.
  Collector(boost::asio::io_context& io, const daemon::Config& config) : io_(io) {
    const auto path = config.Get<std::string>("config");
    if (path.empty()) throw daemon::StartError("Incomplete configuration", 1);
    resources_.AddConfig(io, daemon::ReadJsonFile(path));
  }

  void Start() override {
    // Without the debug level, standard error is all that a user sees of it.
    if (!resources_.StartMasters()) throw daemon::StartError("Failed to start! " + resources_.start_failure(), 1);
  }

  void Stop() override { resources_.StopMasters(io_); }

 private:
  boost::asio::io_context& io_;
  Modbus::Resources resources_;
};

}  // namespace

std::unique_ptr<daemon::Service> MakeCollector(boost::asio::io_context& io, const daemon::Config& config) {
  return std::make_unique<Collector>(io, config);
}

}  // namespace quorin::modbus
