#include "quorin/iec10x/system_status.hpp"

#include "quorin/log/log.hpp"

namespace {

constexpr const char* kTimeSyncStatus = "service/clockmuxd/time_sync/status";

}  // namespace

SystemStatus::SystemStatus(boost::asio::io_context& io, std::string client_name, quorin::redis::Client& reader)
    : LocalClient(io, std::move(client_name)), reader_(reader) {
  if (!Start()) throw std::runtime_error(quorin::redis::WithCause("Could not start SVX subscriber", failure()));
}

void SystemStatus::ServiceBind(int service, std::function<void(bool)> callback) {
  if (service != kTimeSynchronisation) throw std::runtime_error("SVX configured incorrectly");
  status_callback_ = std::move(callback);
  // Announcements are posted to the event loop, which this call does not run, so they follow the stored status.
  Subscribe(kTimeSyncStatus, [this](const std::string&, const std::string& text) { StatusCallback(text); });
  const quorin::redis::Message stored = reader_.Exec("GET", kTimeSyncStatus);
  StatusCallback(stored.IsNil() ? "" : stored.text);
}

void SystemStatus::StatusCallback(const std::string& text) {
  const auto first = static_cast<signed char>(*text.c_str());
  if (first < '0') QLOG_DEBUG("IEC104") << "Synchronization service is down";
  status_callback_(first > '0');
}
