#include "publisher.hpp"

#include "quorin/daemon/json.hpp"
#include "serial_server.hpp"
#include "tcp_server.hpp"

namespace quorin::modbus {
namespace {

using modbusPublisher::kLogPrefix;
using modbusPublisher::Mode;

class Publisher : public daemon::Service {
 public:
  Publisher(boost::asio::io_context& io, const std::string& config_path)
      : io_(io), config_(modbusPublisher::ReadDeviceConfig(config_path)), miner_(io, config_) {}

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

std::unique_ptr<daemon::Service> MakePublisher(boost::asio::io_context& io, const daemon::Config& config) {
  QLOG_INFO(kLogPrefix) << "Initializing ...";
  return std::make_unique<Publisher>(io, config.Get<std::string>("config"));
}

}  // namespace quorin::modbus
