#pragma once

#include <map>
#include <optional>

#include "quorin/bytes/bytes.hpp"

namespace quorin::sma {

// What an inverter tells of one of its measurements or parameters.
struct SmaNetChannel {
  enum Kind { kAnalog = 1, kDigital = 2, kCounter = 4, kStatus = 8 };

  int kind() const { return type >> 8; }
  void print() const;

  int position = 0;        // in the list, from 0
  std::uint8_t index = 0;  // among the values of its type, from 1
  std::uint16_t type = 0;
  std::uint16_t format = 0;
  std::uint16_t level = 0;
  std::string name;
  std::string unit;  // analog and counter
  float gain = 0;    // analog and counter
  float offset = 0;  // analog
  std::string low_text;
  std::string high_text;
  std::vector<std::string> status_texts;
};

struct SmaNetChannelList {
  // Stops at a record of unknown kind, whose size cannot be told. Throws DecodeError when a record is cut off.
  explicit SmaNetChannelList(ByteView data);

  // Null when there is none.
  const SmaNetChannel* Find(const std::string& name) const;
  const SmaNetChannel* Find(unsigned type, unsigned index) const;

  void print() const;

  std::map<std::string, SmaNetChannel> channels;
};

enum class Reply {
  kOneChannel,  // it may hold that value alone, so the last one present counts; the value stays raw
  kWholeType,   // the value must be at its index, and is scaled
};

// A channel's value in a data reply; nothing when it is absent. `reference_time` is the time last broadcast, by which a
// time stamp in the reply is recognised. Throws DecodeError for a reply of another type or an unknown format.
std::optional<double> get_channel_value(const SmaNetChannel& channel, ByteView data, std::uint32_t reference_time,
                                        Reply reply);

}  // namespace quorin::sma
