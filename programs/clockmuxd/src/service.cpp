#include "service.hpp"

#include <sys/time.h>
#include <sys/timex.h>
#include <syslog.h>

#include <cstring>
#include <ctime>

#include "debug.hpp"
#include "quorin/svx/svx.hpp"
#include "tools.hpp"

namespace clockmuxd {

namespace bus = quorin::bus;

namespace {

void LogNewTime(const timeval& time, const Source& source) {
  std::tm local{};
  char text[32] = "";
  if (localtime_r(&time.tv_sec, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  syslog(LOG_INFO, "System time was set to: %s.%06ld by %s\n", text, static_cast<long>(time.tv_usec), source.name);
}

}  // namespace

Service::Service(boost::asio::io_context& io, const Config& config)
    : sources_(config), period_(config.sync_timeout), timer_(io) {
  PublishStatus(false);
  RestartTimer();
}

bus::Object Service::BusObject() {
  return {"clockmuxd",
          "time_sync_obj",
          {{"sync_settimeofday", [this](const bus::Message& arguments) { return SetTimeOfDay(arguments); }},
           {"sync_adjtimex", [this](const bus::Message& arguments) { return AdjustTime(arguments); }},
           {"status", [this](const bus::Message&) { return Status(); }}}};
}

bus::Outcome Service::SetTimeOfDay(const bus::Message& arguments) {
  const auto number = arguments.Get<std::int32_t>("source");
  const auto sec = arguments.Get<std::int32_t>("sec");
  const auto usec = arguments.Get<std::int32_t>("usec");
  if (!number || !sec || !usec) return {bus::Status::kNoData};
  const Source* source = sources_.Accept(*number);
  if (source == nullptr) return {};

  const timeval time{.tv_sec = *sec, .tv_usec = *usec};
  const int result = settimeofday(&time, nullptr);
  if (result == 0) {
    Debug("settimeofday called successfully by %s\n", source->name);
    LogNewTime(time, *source);
    WriteHardwareClock();
    SynchronisedBy(*source);
  } else {
    Debug("settimeofday failed by %s\n", source->name);
  }
  return {bus::Status::kOk, bus::Message().Add("return", result)};
}

bus::Outcome Service::AdjustTime(const bus::Message& arguments) {
  const auto number = arguments.Get<std::int32_t>("source");
  auto structure = arguments.Get<quorin::Bytes>("timex");
  if (!number || !structure || structure->size() != sizeof(timex)) return {bus::Status::kNoData};
  const Source* source = sources_.Accept(*number);
  if (source == nullptr) return {};

  timex adjustment;
  std::memcpy(&adjustment, structure->data(), sizeof adjustment);
  const int result = adjtimex(&adjustment);
  Debug("adjtimex called by %s\n", source->name);
  if (result != -1 && (adjustment.modes & ADJ_SETOFFSET) != 0) {
    SynchronisedBy(*source);
    WriteHardwareClock();
  }
  std::memcpy(structure->data(), &adjustment, sizeof adjustment);
  return {bus::Status::kOk, bus::Message().Add("return", result).Add("timex", *structure)};
}

bus::Outcome Service::Status() const {
  return {bus::Status::kOk,
          bus::Message().Add("source_name", sources_.active().name).Add("synced", is_synchronised_ ? "true" : "false")};
}

void Service::SynchronisedBy(const Source& source) {
  sources_.Activate(source);
  PublishStatus(true);
  RestartTimer();
}

void Service::PublishStatus(bool synchronised) {
  is_synchronised_ = synchronised;
  Service_status_update(0, synchronised ? "1" : "0", true);
}

void Service::RestartTimer() {
  if (period_.count() == 0) return;
  timer_.expires_after(period_);
  timer_.async_wait([this](const boost::system::error_code& cancelled) {
    // A restart cannot cancel an expiry that is already waiting for its turn.
    if (!cancelled && timer_.expiry() <= std::chrono::steady_clock::now()) Supervise();
  });
}

// Any source but NTP proves itself by setting the clock, which would have restarted the timer.
void Service::Supervise() {
  const bool synchronised = sources_.active().number == kNtp && ChronySynchronised();
  PublishStatus(synchronised);
  if (!synchronised) sources_.FallBack();
  RestartTimer();
}

}  // namespace clockmuxd
