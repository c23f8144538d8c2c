#include "quorin/iec10x/time_tags.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <ostream>

#include "quorin/record_conventions.hpp"

std::int64_t iec10x::UnixTimeNow() { return static_cast<std::int64_t>(quorin::NowMs()); }

namespace quorin::iec10x {
namespace {

constexpr int kMinuteMs = 60'000;
constexpr int kHourMs = 60 * kMinuteMs;

int Modulo(std::int64_t value, int modulus) { return static_cast<int>((value % modulus + modulus) % modulus); }

// The C library looks up the time zone again for every conversion. Events come in bursts with the same second, each
// converted more than once on its way, so the last second's date is kept. It is taken again after a while, so that a
// change of the time zone shows as soon as it would otherwise to within that while.
constexpr std::chrono::milliseconds kLocalTimeKept{500};

std::optional<std::tm> LocalTime(std::int64_t ms) {
  struct Converted {
    std::time_t seconds = 0;
    std::tm local{};
    std::chrono::steady_clock::time_point at;
    bool valid = false;
  };
  thread_local Converted last;

  const std::int64_t whole_seconds = ms / 1000 - (ms % 1000 < 0);
  const auto seconds = static_cast<std::time_t>(whole_seconds);
  if (seconds != whole_seconds) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  if (last.valid && last.seconds == seconds && now - last.at < kLocalTimeKept) return last.local;
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  last = {seconds, local, now, true};
  return local;
}

std::tm LocalNow() { return LocalTime(::iec10x::UnixTimeNow()).value_or(std::tm{}); }

template <typename Tag>
std::int64_t AtTimeOfDay(std::tm date, const Tag& tag) {
  date.tm_sec = tag.milliseconds() / 1000;
  date.tm_min = tag.minute();
  date.tm_hour = tag.hour();
  date.tm_isdst = -1;
  return std::int64_t{std::mktime(&date)} * 1000 + tag.milliseconds() % 1000;
}

template <typename From, typename To>
void CopyMinutes(const From& from, To& to) {
  to.set_milliseconds(from.milliseconds());
  to.set_minute(from.minute());
  to.set_invalid(from.invalid());
}

}  // namespace

CP16Time2a::CP16Time2a(const CP56Time2a& time) { set_milliseconds(time.milliseconds()); }

CP24Time2a::CP24Time2a(const CP56Time2a& time) { CopyMinutes(time, *this); }

std::int64_t CP24Time2a::GetUnixTime() const { return minute() * kMinuteMs + milliseconds(); }

std::int64_t CP24Time2a::NearestUnixTime(std::int64_t reference) const {
  // Through the local minute, because not every zone is a whole number of hours from UTC.
  CP56Time2a local;
  local.SetUnixTime(reference);
  const std::int64_t ahead = GetUnixTime() - CP24Time2a(local).GetUnixTime();
  return reference + Modulo(ahead + kHourMs / 2, kHourMs) - kHourMs / 2;
}

CP32Time2a::CP32Time2a(const CP56Time2a& time) {
  CopyMinutes(time, *this);
  set_hour(time.hour());
  set_summer_time(time.summer_time());
}

std::int64_t CP32Time2a::GetUnixTime() const { return CP56Time2a(*this).GetUnixTime(); }

std::int64_t CP32Time2a::RecentUnixTime(std::int64_t reference) const {
  std::int64_t time = 0;
  // By the calendar, because not every day has 24 hours.
  for (const int days : {1, 0, -1}) {
    std::tm local = LocalTime(reference).value_or(std::tm{});
    local.tm_mday += days;
    time = AtTimeOfDay(local, *this);
    if (time <= reference + kHourMs) break;
  }
  return time;
}

CP56Time2a::CP56Time2a(const CP16Time2a& time) { set_milliseconds(time.milliseconds()); }

CP56Time2a::CP56Time2a(const CP24Time2a& time) { CopyMinutes(time, *this); }

CP56Time2a::CP56Time2a(const CP32Time2a& time) {
  CopyMinutes(time, *this);
  set_hour(time.hour());
}

void CP56Time2a::SetUnixTime(std::int64_t ms) {
  const std::optional<std::tm> given = ms == 0 ? std::nullopt : LocalTime(ms);
  const std::tm local = given ? *given : LocalNow();
  set_milliseconds(local.tm_sec * 1000 + (given ? Modulo(ms, 1000) : 0));
  set_minute(local.tm_min);
  // The year octet counts 2000 to 2099. A time outside them, or one the C library cannot break down, goes out marked
  // invalid, so that no master takes it for a time of this century.
  const int year = local.tm_year - 100;
  set_invalid(ms != 0 && (!given || year < 0 || year > 99));
  set_hour(local.tm_hour);
  set_day(local.tm_mday);
  set_day_of_week(Day_map_from_linux(local.tm_wday));
  set_month(local.tm_mon + 1);
  set_year(Modulo(year, 100));
}

std::int64_t CP56Time2a::GetUnixTime() const {
  // Today's date stands in only for what the tag leaves out.
  std::tm local = day() != 0 && month() != 0 && year() != 0 ? std::tm{} : LocalNow();
  if (day() != 0) local.tm_mday = day();
  if (month() != 0) local.tm_mon = month() - 1;
  if (year() != 0) local.tm_year = year() + 100;
  return AtTimeOfDay(local, *this);
}

int CP56Time2a::Day_map_to_linux(int iec_day) { return iec_day >= 1 && iec_day <= 6 ? iec_day : 0; }

int CP56Time2a::Day_map_from_linux(int day) { return day == 0 ? 7 : Day_map_to_linux(day); }

std::ostream& operator<<(std::ostream& out, const CP16Time2a& time) {
  return out << time.milliseconds() / 1000 << '.' << time.milliseconds() % 1000;
}

std::ostream& operator<<(std::ostream& out, const CP24Time2a& time) {
  return out << time.minute() << ':' << CP16Time2a(CP56Time2a(time));
}

std::ostream& operator<<(std::ostream& out, const CP32Time2a& time) {
  return out << time.hour() << ':' << CP24Time2a(CP56Time2a(time));
}

std::ostream& operator<<(std::ostream& out, const CP56Time2a& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d.%d", 2000 + time.year(), time.month(), time.day(),
                time.hour(), time.minute(), time.milliseconds() / 1000, time.milliseconds() % 1000);
  const bool substituted = time.octets[2] & 0x40;
  return out << text << (time.invalid() ? " IV" : "") << (substituted ? " SB" : "")
             << (time.summer_time() ? " SU" : "");
}

}  // namespace quorin::iec10x
