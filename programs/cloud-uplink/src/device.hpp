#pragma once

#include "quorin/redis/client.hpp"
#include "quorin/timer.hpp"
#include "tag_container.hpp"
#include "upload_thread.hpp"

namespace cloud_uplink {

// One export device: it listens to its signals, archives them every period or when the buffers fill, and uploads.
class IDevice {
 public:
  IDevice(boost::asio::io_context& io, Settings settings, int tag_buffer_size, std::uint64_t duid);

  const Settings& settings() const { return settings_; }
  void AdoptLeftovers() { container_.AdoptLeftovers(); }

  void Start() { uploader_->Start(); }

  // The three steps of a stop. Between them the event loop delivers the records that are on their way.
  void StopTimers();
  void Unsubscribe() { subscriber_.UnsubscribeAll(); }
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;

  void TagSubscribeCallback(const TagKey& key, const std::string& message);
  void ArchiveAfter(std::chrono::milliseconds wait);
  void ArchiveCallback();

  Settings settings_;
  TagContainer container_;
  quorin::redis::LocalClient subscriber_;
  std::unique_ptr<IUploadThread> uploader_;
  quorin::Timer timer_;
  bool archiving_ = false;         // a run is due, or the last one failed: filling up calls for no other
  Clock::time_point next_rescue_;  // until when a full buffer calls for no other either
};

}  // namespace cloud_uplink
