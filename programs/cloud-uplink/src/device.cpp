/*
 * Puts the records that arrive from Redis into a buffer per signal and archives the buffers every
 * period, or sooner when one fills up. Each timed run schedules the next. On a stop, the timer
 * goes first and the last archive comes after the subscriber has stopped, so it takes in the late
 * records.
 */
#include "device.hpp"

#include "quorin/log/log.hpp"
#include "quorin/record_conventions.hpp"

namespace cloud_uplink {

using std::chrono::milliseconds;
using std::chrono::seconds;

// settings_ has to be the first member, since the others are built from it and not from the moved
// parameter.
IDevice::IDevice(boost::asio::io_context& io, Settings settings, int tag_buffer_size, std::uint64_t duid)
    : settings_(std::move(settings)),
      container_(settings_, tag_buffer_size, duid),
      subscriber_(io, "cloud-uplink-sub-" + settings_.device_alias),
      uploader_(MakeUploadThread(io, settings_)),
      timer_(io) {
  for (int attempt = 1; !subscriber_.Start(); ++attempt) {
    if (attempt == 2) throw std::runtime_error("Could not start the Redis subscriber");
  }
  ArchiveAfter(seconds(settings_.container.logging_period_sec));

  QLOG_INFO(kPrefix) << "Subscribing to " << settings_.tags.size() << " tags for " << settings_.device_alias;
  for (const Settings::Tag& tag : settings_.tags) {
    // The callback refers to an element of settings_.tags, so that vector must not change from
    // here on.
    subscriber_.Subscribe(tag.topic, [this, &tag](const std::string&, const std::string& message) {
      TagSubscribeCallback(KeyOf(tag), message);
    });
  }
}

void IDevice::StopTimers() {
  uploader_->Stop();
  timer_.Cancel();
  // Keeps a late record from starting the timer again.
  archiving_ = true;
}

void IDevice::Stop() {
  subscriber_.Stop();
  container_.Archive();
}

void IDevice::TagSubscribeCallback(const TagKey& key, const std::string& message) {
  std::optional<RedisRecord> record = RedisRecord::TryParse(message);
  if (!record) {
    QLOG_ERROR(kPrefix) << "Dropping a message that is not a record (" << key.first << "); device "
                        << settings_.device_alias;
    return;
  }

  // A burst is delivered before the timer gets its turn, so a full buffer cannot wait for it.
  if (container_.IsFull(key) && Clock::now() >= next_rescue_) {
    container_.Archive();
    if (container_.IsFull(key)) next_rescue_ = Clock::now() + seconds(1);
  }
  container_.Push(key, std::move(*record));

  if (!archiving_ && container_.CheckForBufferOverflow(key)) {
    // Set before the run takes place, so a burst schedules just one.
    archiving_ = true;
    QLOG_WARN(kPrefix) << "Manually triggering archyvation of tags";
    ArchiveAfter({});
  }
}

void IDevice::ArchiveAfter(milliseconds wait) {
  timer_.Start(wait, [this] { ArchiveCallback(); });
}

void IDevice::ArchiveCallback() {
  container_.Archive();
  // What a failed run left behind waits for the next period; otherwise every new record would repeat the run.
  archiving_ = container_.LogCount() > 0;

  const milliseconds period = seconds(settings_.container.logging_period_sec);
  // With a period of 60000 ms and a clock 45000 ms into it, the wait is 15000 ms; exactly on the
  // boundary it is a full period.
  ArchiveAfter(settings_.container.aligned ? period - milliseconds(quorin::NowMs()) % period : period);
}

}  // namespace cloud_uplink
