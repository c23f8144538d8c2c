#include "core/communication_status.hpp"

#include "quorin/log/log.hpp"
#include "quorin/record_cache.hpp"
#include "quorin/record_conventions.hpp"

namespace quorin::protocols {
namespace {

// True when the status has changed.
bool StoreStatus(boost::asio::io_context& io, const std::string& topic, double status) {
  redis::Client client(io, "device_stat");
  RecordCache cache(client);
  RedisRecord record = cache.Get(topic, /*force=*/true);
  if (record.value == status) return false;

  record.value = status;
  record.timestamp = NowMs();
  record.Set("cot", cot::kSpontaneous);
  record.Set(RedisRecord::Flag::nt, false);
  record.SetType(RedisRecord::Type::DP);
  cache.Set(topic, record, /*depth=*/1, /*publish=*/true);
  return true;
}

}  // namespace

void UpdateCommunicationStatus(boost::asio::io_context& io, const fieldreader::Device& device, bool communicating) {
  for (const fieldreader::Job& job : device.jobs) {
    if (!job.IsDeviceStatus()) continue;
    for (const fieldreader::Tag& tag : job.tags) {
      if (tag.todo != "communication_status") continue;
      try {
        if (!StoreStatus(io, tag.output_topic, communicating ? 1 : 2)) continue;
        QLOG_DEBUG("FIELDREADER") << "Device: " << device.name
                                  << " status: Communication: " << (communicating ? "OK" : "ERROR");
      } catch (const std::exception& error) {
        QLOG_WARN("FIELDREADER") << "Failed to write the status of device " << device.name << ": " << error.what();
      }
    }
  }
}

}  // namespace quorin::protocols
