#include "event_journal.hpp"

#include <cmath>
#include <cstring>
#include <ctime>

#include "quorin/board/files.hpp"
#include "quorin/log/local_time.hpp"

namespace event_journal {
namespace {

using quorin::service::Json;

constexpr const char* kJournal = "/root/device_events";

// The milliseconds are not padded; readers of the journal know it so.
std::string TimeText(std::uint64_t ms) {
  ::tzset();
  return quorin::log::LocalTimeText(static_cast<std::time_t>(ms / 1000), "%a %Y-%m-%d %H:%M:%S:") +
         std::to_string(ms % 1000);
}

bool IsSame(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

EventJournal::EventJournal(const Json& config, boost::asio::io_context& io) : io_(io), subscriber_(io, "sub") {
  for (const auto& [key, signal] : quorin::daemon::ChildOrEmpty(config, "signals")) {
    try {
      if (quorin::service::IsEnabled(signal)) AddSignal(signal);
    } catch (const std::exception& error) {
      QLOG(quorin::log::kAlert, "Event-Journal")
          << "Unable to create signal " << signal.get("signal_alias", "") << ": " << error.what();
    }
  }
  if (channels_.empty()) QLOG_WARN(kPrefix) << "No signals configured";
}

void EventJournal::AddSignal(const Json& signal) {
  const auto text = [&](const std::string& key) { return signal.get<std::string>(key); };
  std::string label = text("device_alias") + ";";
  label += text("signal_alias") + ";";
  label += text(quorin::daemon::FirstKey(signal, {"signal_name", "name"})) + ";";

  if (signal.count("protocol") == 0) return channels_.push_back({text("output_topic"), label, '-'});
  const std::string protocol = text("protocol");
  const std::string topic = text("topic");
  if (protocol.find("slave") != std::string::npos || protocol.find("server") != std::string::npos) {
    channels_.push_back({topic + "rout", label, 'C'});
    channels_.push_back({topic + "rin", label, 'M'});
  } else {
    channels_.push_back({topic + "out", label, 'M'});
  }
}

void EventJournal::Start() {
  for (Channel& channel : channels_) {
    subscriber_.Subscribe(channel.name, [&channel](const std::string& name, const std::string& message) {
      if (const auto record = quorin::service::ParseOrWarn(kPrefix, name, message)) LogValue(channel, *record);
    });
  }
}

void EventJournal::LogValue(Channel& channel, const quorin::RedisRecord& record) {
  if (channel.journalled && IsSame(*channel.journalled, record.value)) return;
  const std::string value = std::isnan(record.value) ? "nan" : std::to_string(record.value);
  const std::string line = channel.label + TimeText(record.timestamp) + ";" + value + ";" + channel.mark;
  if (const quorin::board::Appended appended = quorin::board::AppendToFile(kJournal, line + "\n"); appended.done()) {
    channel.journalled = record.value;
  } else {
    QLOG_ERROR(kPrefix) << "Could not write to " << kJournal << ": " << line << ": " << std::strerror(appended.error);
  }
}

}  // namespace event_journal
