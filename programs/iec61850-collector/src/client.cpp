#include "client.hpp"

#include <utility>

#include "log_prefixes.hpp"
#include "quorin/iec61850-common/link.hpp"
#include "quorin/iec61850-common/loop_clock.hpp"
#include "quorin/iec61850-common/signal_config.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/record_conventions.hpp"

namespace Iec61850Collector {
namespace {

using namespace quorin::log::colour;

// The delay is doubled before each wait, which gives 1, 2, 4 ... 32 s.
constexpr std::chrono::milliseconds kInitialDelay(500);
constexpr std::chrono::milliseconds kLastDoubledDelay(30'000);

}  // namespace

// Whatever belongs to one attempt. Destroying it drops the callbacks of its open requests.
struct Client::Connection {
  Connection(boost::asio::io_context& io, std::function<void()> on_associated)
      : link(io, std::make_unique<quorin::tls::Stream>(io)),
        clock(io, [this] { mms.Wake(); }),
        mms(link, clock, std::move(on_associated)) {}

  Iec61850::Link link;
  Iec61850::LoopClock clock;
  stack::Client mms;
};

Client::Client(boost::asio::io_context& io, ClientConfig config)
    : io_(io),
      config_(std::move(config)),
      record_client_(io, "iec61850m-cli-" + config_.ied_name),
      communication_client_(io, "iec16850m-comm-" + config_.ied_name),
      tracker_(quorin::ConnectionsTracker::TCP, "IEC61850-Collector", "IEC 61850 Client", config_.alias),
      reconnect_delay_(kInitialDelay) {
  tracker_.disconnect(config_.host);
}

Client::~Client() = default;

void Client::AddLogicalDevice(const Iec61850::LogicalDeviceConfig& device) {
  for (const Iec61850::LogicalNodeConfig& node : device.nodes()) {
    const std::string path = device.NodePath(config_.ied_name, node);
    for (const Iec61850::SignalConfig& signal : node.signals()) {
      if (Iec61850::Command::IsCommand(signal)) {
        command_handlers_.emplace_back(record_client_, Iec61850::Command(path, signal), command_interface_,
                                       command_queue_, config_.originator);
      }
      signals_.emplace_back(path, signal);
      QLOG_DEBUG(kLog) << "Added signal: " << signals_.back().object_reference;
    }
  }
}

void Client::AddClientDatasetConfig(const DatasetConfig& config) {
  datasets_.emplace_back(io_, config, cache_, signals_);
}

void Client::AddStatusSignalConfig(const DeviceStatusConfig& config) {
  if (config.enable && config.type == kCommunicationStatus) status_topics_.push_back(config.output_topic);
}

bool Client::Start() {
  if (!record_client_.Start()) {
    QLOG_ERROR(kLog) << "Cannot start redis client-subscriber";
    redis_retry_.Until([this] { return record_client_.Start(); }, [this] { Start(); });
    return false;
  }
  SetAllStatusSigsToNT();
  DeviceStatusPush(kDown);
  CreateConnection("started");
  return true;
}

void Client::Stop() {
  redis_retry_.Cancel();
  timer_.Cancel();
  tracker_.disconnect_all();
  Disconnect();
  record_client_.Stop();
}

void Client::CreateConnection(const char* log_verb) {
  connection_ = std::make_unique<Connection>(io_, [this, log_verb] {
    QLOG_DEBUG(kLog) << "Connection to server at " << config_.host << ":" << config_.port << " " << log_verb;
    OnConnect();
  });
  timer_.Start(Iec61850::kConnectTimeout, [this] { OnConnectionLost("No association in time"); });

  const auto on_connected = [this](const boost::system::error_code& error) {
    if (error) return OnConnectionLost(error.message());
    connection_->link.Start({.data = [this](quorin::ByteView bytes) { connection_->mms.Receive(bytes); },
                             .closed = [this](const std::string& reason) { OnConnectionLost(reason); }});
    connection_->mms.Associate(config_.password);
  };
  connection_->link.stream().Connect({config_.host, config_.port}, config_.tls, Iec61850::kConnectTimeout,
                                     on_connected);
}

void Client::OnConnect() {
  timer_.Cancel();
  associated_ = true;
  reconnect_delay_ = kInitialDelay;
  tracker_.connect(config_.host);
  StartInTurn(datasets_.begin(), datasets_.end(), connection_->mms, [this](bool started) {
    // After a failure the connection stays, without status or controls: the reports enabled so far keep coming.
    started ? StartControls() : tracker_.disconnect_all();
  });
}

void Client::StartControls() {
  StartInTurn(command_handlers_.begin(), command_handlers_.end(), connection_->mms, [this](bool) {
    if (!communication_client_.Start()) QLOG_ERROR(kLog) << "Cannot start redis client-publisher";
    if (!command_interface_.Start()) QLOG_ERROR(kLog) << "Cannot bind to Command Interface!";
    DeviceStatusPush(kUp);
  });
}

void Client::OnConnectionLost(const std::string& reason) {
  QLOG_DEBUG(Iec61850::kLinkLog) << "Connection to " << config_.host << ":" << config_.port << " closed: " << reason;
  tracker_.disconnect(config_.host);
  Disconnect();
  if (reconnect_delay_ < kLastDoubledDelay) reconnect_delay_ *= 2;
  timer_.Start(reconnect_delay_, [this] { ReStart(); });
}

void Client::ReStart() {
  QLOG_DEBUG(kLog) << "Reconnecting to " << config_.host << ":" << config_.port;
  CreateConnection("restarted");
}

void Client::Disconnect() {
  connection_.reset();
  if (!std::exchange(associated_, false)) return;
  communication_client_.Stop();
  command_interface_.Stop();
  for (Dataset& dataset : datasets_) dataset.Stop();
  for (CommandHandler& handler : command_handlers_) handler.Stop();

  command_queue_.FailAll();
  SetAllStatusSigsToNT();
  DeviceStatusPush(kDown);
}

void Client::SetAllStatusSigsToNT() {
  for (const Iec61850::Signal& signal : signals_) {
    quorin::RedisRecord record{.timestamp = quorin::NowMs()};
    record.Set(quorin::RedisRecord::Flag::nt);
    QLOG_DEBUG(kLog) << kBoldYellow << "Signal " << signal.alias << " is enabled, setting to NT" << kReset;
    cache_.Set(signal.output_topic, record, 1, /*publish=*/true);
  }
}

void Client::DeviceStatusPush(Status status) {
  for (const std::string& topic : status_topics_) {
    quorin::RedisRecord record{.value = static_cast<double>(status), .timestamp = quorin::NowMs()};
    record.SetType(quorin::RedisRecord::Type::DP);
    record_client_.Publish(topic, record.Str());
    QLOG_DEBUG(kLog) << "Internal measurement: " << kCommunicationStatus << ", value: " << status;
  }
}

}  // namespace Iec61850Collector
