/*
 * Keeps an MMS model in step with Redis records. The constructor loads the model, AddLogicalDevice
 * sorts the configured signals into commands for controls_ and plain ones for signals_, and Start
 * opens the port, connects to Redis, subscribes and fills in the first values. After that, events
 * pass through EventCallback to UpdateDataModel, while operates go the other way through
 * controls_. Devices must be added before Start, which subscribes only for the signals it finds.
 */
#include "server.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "quorin/files/read.hpp"
#include "quorin/iec61850-common/adapters.hpp"
#include "quorin/iec61850-common/signal_config.hpp"
#include "quorin/log/colours.hpp"

namespace Iec61850Publisher {
namespace {

using namespace quorin::log::colour;
using Iec61850::Signal;
using quorin::RedisRecord;

// A hundred thousand controllable points, each with its select, operate and cancel structures, take some 72 MiB.
constexpr std::size_t kLargestModel = 256 * 1024 * 1024;

// Failures name the model file: one that is refused, for instance for its size, or cannot be
// opened ends in a runtime_error, and parsing runs under the same lead text.
stack::Model LoadModel(const ServerConfig& config) {
  const std::string failure = "Error parsing model file: " + config.model_path;
  std::optional<std::string> text;
  try {
    text = quorin::files::ReadRegular(config.model_path, kLargestModel);
  } catch (const quorin::files::Refused& refusal) {
    throw std::runtime_error(failure + ": " + refusal.what());
  }
  // A name that is wrong is the usual mistake, so say that the file is not there.
  if (!text) throw std::runtime_error(failure + ": " + std::strerror(errno));
  return Iec61850::Explained(failure + ": ", [&] { return stack::ParseModel(*text, config.edition); });
}

}  // namespace

// The model is loaded from config_, since the parameter has been moved from by then. The clock and
// mms_ need each other, so the clock gets a lambda that must not be called before mms_ is built.
Server::Server(boost::asio::io_context& io, ServerConfig config)
    : config_(std::move(config)),
      model_(LoadModel(config_)),
      clock_(io, [this] { mms_.Wake(); }),
      mms_(model_, config_.settings, clock_, *this),
      connections_(io, config_, mms_),
      controls_(io, config_, mms_),
      subscriber_(io, "iec61850-publisher-sub-cli-" + config_.ied_name),
      cache_client_(io, "iec61850-publisher-pub-cli-" + config_.ied_name),
      redis_retry_(io) {}

void Server::AddLogicalDevice(const Iec61850::LogicalDeviceConfig& device) {
  for (const Iec61850::LogicalNodeConfig& node : device.nodes()) {
    const std::string path = device.NodePath(config_.ied_name, node);
    for (const Iec61850::SignalConfig& signal : node.signals()) {
      if (Iec61850::Command::IsCommand(signal)) {
        QLOG_DEBUG(Iec61850::kCommandLog) << Title() << " adding command, alias: \"" << signal.signal_alias << "\"";
        // Commands and signals are both resolved against this server's own model_, which the
        // address comparison in Controls::Find depends on.
        controls_.Add(Iec61850::Command(path, signal, &model_));
      } else {
        signals_.emplace_back(path, signal, &model_);
      }
    }
  }
}

// The event loop does not run before this returns, so no client sees the model without its first values.
bool Server::Start() {
  // To a socket, port 0 means any free port, so it counts as not configured. Neither this failure
  // nor that of Listen is tried again; only a missing Redis is.
  if (config_.port == 0) {
    QLOG_ERROR(kLog) << Title() << " not ready";
    return false;
  }
  if (!connections_.Listen()) {
    QLOG_ERROR(kLog) << Title() << " cannot start";
    return false;
  }
  QLOG_NOTICE(kLog) << Title() << " started at " << config_.bind_address << ":" << config_.port;
  if (!ConnectToRedis()) {
    Stop();  // or the model's defaults would be served as good values
    // Must come after Stop, which cancels redis_retry_. Once the subscriber starts, Start runs
    // again from the top and opens the port anew, so the false returned here may not be final.
    redis_retry_.Until([this] { return subscriber_.Start(); }, [this] { Start(); });
    return false;
  }
  running_ = true;

  // Subscribing comes before reading the stored record: a change between the two still arrives as
  // an event, while in the reverse order it would be lost until the next one.
  for (const Signal& signal : signals_) {
    subscriber_.Subscribe(signal.input_topic,
                          [this, &signal](const auto&, const std::string& message) { EventCallback(message, signal); });
    UpdateDataModel(NewestRecord(signal), signal);
  }
  controls_.Subscribe(subscriber_);
  return true;
}

// Gives up at the first failure and leaves running what has already started; Start then calls Stop
// to clear that up.
bool Server::ConnectToRedis() {
  if (!subscriber_.Start()) {
    QLOG_ERROR(kLog) << "Cannot start redis client-subscriber";
  } else if (!cache_client_.Start()) {
    QLOG_ERROR(kLog) << "Cannot start redis client-publisher";
  } else if (!controls_.Connect()) {
    QLOG_ERROR(kLog) << "Cannot start command engine";
  } else {
    return true;
  }
  return false;
}

// Also runs on a server that got only halfway through Start. running_ is set only after Redis is
// connected, so "stopped" is logged once, and only for a server that was really up.
void Server::Stop() {
  redis_retry_.Cancel();
  subscriber_.Stop();
  controls_.Stop();
  cache_client_.Stop();
  connections_.Close();
  if (std::exchange(running_, false)) QLOG_NOTICE(kLog) << Title() << " stopped";
}

void Server::OnPasswordChecked(bool accepted) {
  QLOG_DEBUG(kLog) << (accepted ? kGreen : kRed)
                   << (accepted ? "Password authentication successful!" : "Password authentication failed!") << kReset;
}

// An unreadable record becomes an empty one, so the signal is still updated at the start instead
// of keeping the model's defaults. Errors that are not logic errors pass through to the caller.
RedisRecord Server::NewestRecord(const Signal& signal) {
  try {
    return cache_.Get(signal.input_topic, /*force=*/true);
  } catch (const std::logic_error&) {
    QLOG_WARN(kLog) << "Skipping unreadable stored record for signal \"" << signal.alias << "\"";
    return {};
  }
}

// An unreadable event leaves the model at its last values.
void Server::EventCallback(const std::string& message, const Signal& signal) {
  const auto record = RedisRecord::TryParse(message);
  if (!record) {
    QLOG_WARN(kLog) << "Skipping unreadable event \"" << message << "\" for signal \"" << signal.alias << "\"";
    return;
  }
  QLOG_DEBUG(kLog) << "Event \"" << record->Str() << "\" for signal \"" << signal.alias << "\"";
  UpdateDataModel(*record, signal);
}

// Value, time and quality are collected first and handed over in one Update, so that they change
// together.
void Server::UpdateDataModel(const RedisRecord& record, const Signal& signal) {
  std::vector<stack::Server::Assignment> assignments;
  // Skips an attribute that the model lacks or whose type cannot take the value, and tells the
  // caller so.
  const auto assign = [&](stack::Variable* node, const stack::Value& value, bool triggers_reports) {
    auto converted = node ? stack::Convert(value, *node) : std::nullopt;
    if (converted) assignments.push_back({node, std::move(*converted), triggers_reports});
    return converted.has_value();
  };

  Iec61850::RedisToMMSAdapter adapter(record, signal.cdc, signal.type);
  // The value goes first: if it cannot be stored, the adapter has to drop it before its time and
  // quality are read below.
  if (adapter.value && !assign(signal.value_node, *adapter.value, true)) adapter.DropValue();
  // The time does not trigger reports, so a record that changes nothing else sets none off by its
  // time.
  assign(signal.time_node, stack::Value::UtcTime(adapter.time_ms), false);
  assign(signal.quality_node, stack::Value::Bits(stack::quality::kSize, adapter.quality), true);
  mms_.Update(assignments);
}

}  // namespace Iec61850Publisher
