#include "field_reader.hpp"

#include <iostream>

#include "core/port_handler.hpp"
#include "handler_factory.hpp"
#include "quorin/io/stop.hpp"

namespace quorin::fieldreader {
namespace {

constexpr const char* kPrefix = "FIELDREADER";

Qim LoadModel(const std::string& path) {
  try {
    return Qim(path);
  } catch (const std::exception& error) {
    QLOG_ERROR(kPrefix) << error.what();
    std::cerr << "fieldreader: " << error.what() << std::endl;
    throw daemon::StartError("Configuration loading failed, exiting.", 1);
  }
}

void CheckRedis(boost::asio::io_context& io) {
  if (redis::LocalClient client(io, "fieldreader-init"); !client.Start()) {
    throw daemon::StartError(redis::WithCause("Failed to start Redis connection! Exit...", client.failure()), 1);
  }
}

class FieldReader : public daemon::Service {
 public:
  FieldReader(boost::asio::io_context& io, Qim model, bool burst_mode)
      : io_(io), model_(std::move(model)), burst_mode_(burst_mode) {}

  void Start() override {
    for (auto& [name, handlers] : MakeHandlers()) {
      QLOG_INFO(kPrefix) << "Adding thread for port " << name;
      try {
        ports_.push_back(std::make_unique<PortHandler>(io_, std::move(handlers), burst_mode_));
      } catch (const std::exception& error) {
        QLOG_ERROR(kPrefix) << "Unexpected error: " << error.what();
      }
    }
    for (const auto& port : ports_) {
      if (io::StopRequested(io_)) return;
      QLOG_INFO(kPrefix) << "Starting thread for port " << port->name();
      port->Start();
    }
  }

  void Launch() override {
    // The wait for a signal alone would keep the loop running.
    if (ports_.empty()) io_.stop();
  }

  void OnSignal() override { signalled_ = true; }

  void Stop() override {
    for (const auto& port : ports_) {
      port->Stop();
      QLOG_DEBUG(kPrefix) << "Port " << port->name() << " thread stopped" << (signalled_ ? "" : ".");
    }
    if (!signalled_) QLOG_NOTICE(kPrefix) << "Exit...";
  }

 private:
  // By port name. A device that cannot be served does not keep the others from running.
  std::map<std::string, PortHandler::Handlers> MakeHandlers() {
    std::map<std::string, PortHandler::Handlers> ports;
    for (const auto& [key, device] : model_.devices) {
      try {
        if (auto handler = MakeHandler(io_, device)) {
          ports[device.port_settings.device][device.alias] = std::move(handler);
        } else {
          QLOG_WARN(kPrefix) << "Device " << device.alias << " uses unknown protocol (ID = " << device.protocol
                             << "), skipping.";
        }
      } catch (const std::exception& error) {
        QLOG_WARN(kPrefix) << "Error initializing device " << key << ": " << error.what();
      }
    }
    return ports;
  }

  boost::asio::io_context& io_;
  const Qim model_;  // the handlers refer to it
  const bool burst_mode_;
  std::vector<std::unique_ptr<PortHandler>> ports_;
  bool signalled_ = false;
};

}  // namespace

std::unique_ptr<daemon::Service> MakeFieldReader(boost::asio::io_context& io, const daemon::Config& config) {
  using namespace std::chrono;
  const auto began = steady_clock::now();
  if (config.FlagEnabled("port")) {
    log::BlockPids();
    log::AllowPid(log::CurrentThreadId(), "");
  }

  QLOG_INFO(kPrefix) << "Initializing...";
  Qim model = LoadModel(config.Get<std::string>("config"));
  CheckRedis(io);
  QLOG_NOTICE(kPrefix) << "Init time: " << duration_cast<milliseconds>(steady_clock::now() - began).count() << " ms.";
  return std::make_unique<FieldReader>(io, std::move(model), config.Get<bool>("burst_mode"));
}

}  // namespace quorin::fieldreader
