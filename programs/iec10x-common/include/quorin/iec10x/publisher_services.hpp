#pragma once

#include "quorin/connections_tracker.hpp"
#include "quorin/iec10x/publisher_station.hpp"
#include "quorin/redis/client.hpp"

// What a publisher asks of the rest of the gateway, besides events and commands.
namespace quorin::publisher {

// The values of the device-running status.
inline constexpr int kRunning = 1;
inline constexpr int kNotRunning = 2;

// Writes the station's status signal of that type, if it has one.
void DeviceStatusPush(redis::Client& client, const Station& station, StatusType type, int value);

// The newest value of each signal that answers an interrogation of the address. One that cannot be read is left out.
std::vector<InformationObject> ReadGiData(redis::Client& client, const Station& station, std::uint32_t common_address);

// Asks clockmuxd to set the clock, and logs the outcome; a success with `success_text` before the time.
bool SetClock(const Station& station, int source, std::int64_t time_ms, const char* success_text);

// "Time Sync received | 1", in colours.
std::string TimeSyncText(bool synchronised);

}  // namespace quorin::publisher
