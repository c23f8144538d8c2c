#include "quorin/daemon/daemon.hpp"
#include "quorin/daemon/json.hpp"
#include "serial_server.hpp"
#include "tcp_server.hpp"

namespace quorin {
namespace {

using modbusPublisher::kLogPrefix;
using modbusPublisher::Mode;

const daemon::Description kProgram{
    .name = "modbus-publisher",
    .version = "1.1.7",
    .log_prefix = kLogPrefix,
    .config_help = "config path",
    .log_switches = {{"raw,r", "show raw telegram data", {"SERIAL"}},
                     {"frame,f", "show frame data", {"FRAME"}},
                     {"serial,s", "show serial port data", {"SERIAL"}},
                     {"tcp", "show tcp packets", {"TCP"}},
                     {"ascii", "show ASCII messages", {"ASCII"}},
                     {"rtu", "show RTU messages", {"RTU"}},
                     {"redis,e", "show redis debug information", {"REDIS"}}},
    .syslog_level = log::kInfo,
    .verbose_prefixes = {kLogPrefix, modbusPublisher::kMinerPrefix},
    .log_lines = {.on_signal = {}, .exit_after_signal = {log::kInfo, "Exiting with code {code}"}},
    .exit_codes = {.start_failed = 1, .loop_failed = 1, .loop_ended = 1, .on_signal = 1},
};

class Publisher : public daemon::Service {
 public:
  Publisher(boost::asio::io_context& io, const std::string& config_path)
      : io_(io), config_(daemon::ReadJsonFile(config_path)), miner_(io, config_) {}

  void Start() override {
    QLOG_INFO(kLogPrefix) << (config_.mode == Mode::TCP   ? "TCP"
                              : config_.mode == Mode::RTU ? "RTU"
                                                          : "ASCII")
                          << " mode";
    QLOG_INFO(kLogPrefix) << "Starting ...";
    miner_.Start();
    if (config_.mode == Mode::TCP) {
      tcp_listener_.emplace(io_, config_, miner_);
    } else {
      serial_listener_.emplace(io_, config_, miner_).Open();
    }
  }

  void Stop() override {
    if (tcp_listener_) {
      tcp_listener_->Close();
      QLOG_NOTICE(kLogPrefix) << "Terminating TCP listener...";
    } else if (serial_listener_) {
      serial_listener_->Close();
      QLOG_NOTICE(kLogPrefix) << "Terminating Serial listener...";
    }
    miner_.Stop();
  }

 private:
  boost::asio::io_context& io_;
  modbusPublisher::DeviceConfig config_;
  modbusPublisher::DataMiner miner_;
  std::optional<io::tcpServer::TcpServer> tcp_listener_;
  std::optional<io::serialServer::SerialServer> serial_listener_;
};

}  // namespace
}  // namespace quorin

int main(int argc, char** argv) {
  using namespace quorin;
  return daemon::Main(kProgram, argc, argv, [](auto& io, const daemon::Config& config) {
    QLOG_INFO(kLogPrefix) << "Initializing ...";
    return std::make_unique<Publisher>(io, config.Get<std::string>("config"));
  });
}
