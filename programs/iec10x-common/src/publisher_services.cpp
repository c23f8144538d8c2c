#include "quorin/iec10x/publisher_services.hpp"

#include <utility>

#include "quorin/clockmux/clockmux.hpp"
#include "quorin/iec10x/publisher_events.hpp"
#include "quorin/log/colours.hpp"
#include "quorin/log/local_time.hpp"
#include "quorin/log/log.hpp"
#include "quorin/record_cache.hpp"

namespace quorin::publisher {

void DeviceStatusPush(redis::Client& client, const Station& station, StatusType type, int value) {
  const auto status = station.status_signals.find(type);
  if (status == station.status_signals.end()) return;
  RecordCache(client).Set(status->second.output_topic, ::iec10x::DeviceStatus::Record(value), 1, true);
  QLOG_DEBUG(station.dialect.log_prefix) << "Internal status measurement TYPE: " << status->second.todo
                                         << " VAL: " << value;
}

std::vector<InformationObject> ReadGiData(redis::Client& client, const Station& station, std::uint32_t common_address) {
  std::vector<InformationObject> objects;
  for (const auto& [address, signal] : station.signals) {
    if (!signal.gi || IsControlType(TypeOf(signal))) continue;
    if (address.first != common_address && !station.IsBroadcast(common_address)) continue;
    try {
      objects.push_back(InterrogatedObject(station, signal, RecordCache(client).Get(signal.input_topic, true)));
    } catch (const redis::ConnectionError&) {
      throw;  // or an answer without its values would be terminated as if it were whole
    } catch (const std::exception& error) {
      QLOG_DEBUG(station.dialect.log_prefix) << error.what();
    }
  }
  return objects;
}

bool SetClock(const Station& station, int source, std::int64_t time_ms, const char* success_text) {
  // A time tag reaches into 2127; cut down to clockmuxd's 32 bits, it would set the clock to a different time.
  const std::int64_t seconds = time_ms / 1000;
  const bool set =
      std::in_range<int>(seconds) &&
      quorin_clockmux_settimeofday(source, static_cast<int>(seconds), static_cast<int>(time_ms % 1000) * 1000) == 0;
  QLOG_INFO(station.dialect.log_prefix) << (set ? success_text : "Failed to set system time to ")
                                        << log::LocalTimeText(static_cast<std::time_t>(seconds),
                                                              "%a %b %d %H:%M:%S %Z %Y");
  return set;
}

std::string TimeSyncText(bool synchronised) {
  using namespace log::colour;
  return std::string(kMagenta) + "Time Sync received | " + kGreen + (synchronised ? "1" : "0") + kReset;
}

}  // namespace quorin::publisher
