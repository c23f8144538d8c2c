#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iosfwd>

#include "quorin/bytes/reader.hpp"

namespace iec10x {

// Milliseconds since the epoch.
std::int64_t UnixTimeNow();

}  // namespace iec10x

// The time formats of IEC 60870-5-4. They carry the gateway's local time; the summer-time bit is neither set nor read.
namespace quorin::iec10x {

// The octets as transmitted. Each format is the beginning of the next longer one, so the fields are defined once; using
// one that a format lacks does not compile.
template <std::size_t N>
struct TimeTag {
  static constexpr std::size_t size = N;
  std::array<std::uint8_t, N> octets{};

  bool operator==(const TimeTag&) const = default;

  int milliseconds() const { return octets[0] | octets[1] << 8; }  // within the minute
  int minute() const { return Field<2>(0x3F); }
  bool invalid() const { return Field<2>(0x80); }
  int hour() const { return Field<3>(0x1F); }
  bool summer_time() const { return Field<3>(0x80); }
  int day() const { return Field<4>(0x1F); }
  int day_of_week() const { return Field<4>(0xE0) >> 5; }  // Monday is 1
  int month() const { return Field<5>(0x0F); }
  int year() const { return Field<6>(0x7F); }  // since 2000

  void set_milliseconds(int value) {
    SetField<0>(0xFF, value);
    SetField<1>(0xFF, value >> 8);
  }
  void set_minute(int value) { SetField<2>(0x3F, value); }
  void set_invalid(bool value) { SetField<2>(0x80, value << 7); }
  void set_hour(int value) { SetField<3>(0x1F, value); }
  void set_summer_time(bool value) { SetField<3>(0x80, value << 7); }
  void set_day(int value) { SetField<4>(0x1F, value); }
  void set_day_of_week(int value) { SetField<4>(0xE0, value << 5); }
  void set_month(int value) { SetField<5>(0x0F, value); }
  void set_year(int value) { SetField<6>(0x7F, value); }

 private:
  template <std::size_t Index>
  int Field(int mask) const {
    return std::get<Index>(octets) & mask;
  }
  template <std::size_t Index>
  void SetField(int mask, int value) {
    std::get<Index>(octets) = static_cast<std::uint8_t>((std::get<Index>(octets) & ~mask) | (value & mask));
  }
};

struct CP56Time2a;

struct CP16Time2a : TimeTag<2> {
  CP16Time2a() = default;
  explicit CP16Time2a(const CP56Time2a& time);
};

struct CP24Time2a : TimeTag<3> {
  CP24Time2a() = default;
  explicit CP24Time2a(const CP56Time2a& time);

  // The position inside the hour, not an absolute time.
  std::int64_t GetUnixTime() const;

  // The instant nearest to `reference` that has the tag's local minute and millisecond.
  std::int64_t NearestUnixTime(std::int64_t reference) const;
};

struct CP32Time2a : TimeTag<4> {
  CP32Time2a() = default;
  explicit CP32Time2a(const CP56Time2a& time);

  // The tag's time of day on today's date.
  std::int64_t GetUnixTime() const;

  // The latest instant with the tag's time of day that is at most an hour after `reference`.
  std::int64_t RecentUnixTime(std::int64_t reference) const;
};

struct CP56Time2a : TimeTag<7> {
  CP56Time2a() = default;
  explicit CP56Time2a(const CP16Time2a& time);
  explicit CP56Time2a(const CP24Time2a& time);
  explicit CP56Time2a(const CP32Time2a& time);  // without its summer-time bit

  // 0 means now. Leaves the summer-time and reserved bits; sets IV only where the year is not 2000 to 2099, or the time
  // cannot be broken down.
  void SetUnixTime(std::int64_t ms);

  // A day, month or year of 0 means today's.
  std::int64_t GetUnixTime() const;

  // Sunday is 7 on the wire and 0 in std::tm.
  static int Day_map_to_linux(int iec_day);
  static int Day_map_from_linux(int day);
};

// Reads a time tag, or anything else that is just its `octets`.
template <typename Field>
Field ReadOctets(ByteReader& in) {
  Field field;
  const ByteView octets = in.Take(field.octets.size());
  std::copy(octets.begin(), octets.end(), field.octets.begin());
  return field;
}

std::ostream& operator<<(std::ostream& out, const CP16Time2a& time);
std::ostream& operator<<(std::ostream& out, const CP24Time2a& time);
std::ostream& operator<<(std::ostream& out, const CP32Time2a& time);
std::ostream& operator<<(std::ostream& out, const CP56Time2a& time);

}  // namespace quorin::iec10x
