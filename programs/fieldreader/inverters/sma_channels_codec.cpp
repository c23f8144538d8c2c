#include "inverters/sma_channels_codec.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "inverters/sma_telegram_codec.hpp"
#include "quorin/bytes/reader.hpp"
#include "quorin/field/text.hpp"
#include "quorin/log/log.hpp"

namespace quorin::sma {
namespace {

constexpr int kMostChannels = 513;
constexpr std::uint32_t kOldestStampSeconds = 600;

std::string ReadName(ByteReader& in) {
  constexpr const char* kWhiteSpace = " \t\n\v\f\r";
  std::string name = in.Text(16);
  std::erase(name, '\0');
  name.erase(name.find_last_not_of(kWhiteSpace) + 1);
  name.erase(0, name.find_first_not_of(kWhiteSpace));
  return name;
}

std::optional<SmaNetChannel> ReadChannel(ByteReader& in) {
  SmaNetChannel channel;
  channel.index = in.U8();
  channel.type = in.U16Be();
  channel.format = in.U16Be();
  channel.level = in.U16Be();
  channel.name = ReadName(in);
  switch (channel.kind()) {
    case SmaNetChannel::kAnalog:
    case SmaNetChannel::kCounter:
      channel.unit = in.Text(8);
      channel.gain = in.F32Be();
      if (channel.kind() == SmaNetChannel::kAnalog) channel.offset = in.F32Be();
      return channel;
    case SmaNetChannel::kDigital:
      channel.low_text = in.Text(16);
      channel.high_text = in.Text(16);
      return channel;
    case SmaNetChannel::kStatus:
      channel.status_texts = field::Split(in.Text(in.U16Le()), {"\0", 1});
      channel.status_texts.pop_back();  // what follows the last zero byte
      return channel;
    default:
      return std::nullopt;
  }
}

std::int64_t Whole(float number) { return std::abs(number) < 0x1p63f ? static_cast<std::int64_t>(number) : 0; }

// Nothing marks the time stamp and its time base of 1 s; they can only be known by their values.
bool HasTimeStamp(ByteReader in, std::uint32_t reference_time) {
  return in.remaining() >= 8 && reference_time - in.U32Le() <= kOldestStampSeconds && in.U32Le() == 1;
}

double ReadValue(ByteReader& in, std::uint16_t format) {
  switch (format >> 8) {
    case 0:
      return in.U8();
    case 1:
      return in.U16Le();
    case 2:
      return in.I32Le();
    case 4:
      return in.F32Le();
    case 5:
      return in.F64Le();
    default:
      throw DecodeError("Unknown data format");
  }
}

double Scaled(const SmaNetChannel& channel, double raw) {
  if (channel.kind() == SmaNetChannel::kAnalog) return raw * channel.gain + channel.offset;
  return channel.kind() == SmaNetChannel::kCounter ? raw * channel.gain : raw;
}

}  // namespace

void SmaNetChannel::print() const {
  std::printf("[%03d] %02X %04X %04X %04X %-23.23s ", position, index, type, format, level, name.c_str());
  if (kind() == kAnalog) std::printf("%-8.8s %.03f %.02f\n", unit.c_str(), gain, offset);
  if (kind() == kDigital) std::printf("%-16.16s %-16.16s\n", low_text.c_str(), high_text.c_str());
  if (kind() == kCounter) std::printf("%-8.8s %.03f \n", unit.c_str(), gain);
  if (kind() == kStatus) std::printf("\n");
  for (const std::string& text : status_texts) std::printf("\t%s\n", text.c_str());
}

SmaNetChannelList::SmaNetChannelList(ByteView data) {
  int count = 0;
  for (ByteReader in(data); !in.empty();) {
    std::optional<SmaNetChannel> channel = ReadChannel(in);
    if (!channel) {
      std::cout << " ! Unknown flag." << std::endl;
      return;
    }
    QLOG_DEBUG(kPrefix) << std::hex << "Channel index: " << int{channel->index} << " data format: " << channel->format
                        << " level: " << channel->level << " analog gain: " << Whole(channel->gain)
                        << " analog offset: " << Whole(channel->offset) << " type: " << channel->type
                        << " name: " << channel->name;
    channel->position = count;
    channels[channel->name] = *channel;
    if (++count == kMostChannels) {
      std::cout << " ! Channel List limit reached." << std::endl;
      return;
    }
  }
}

const SmaNetChannel* SmaNetChannelList::Find(const std::string& name) const {
  const auto found = channels.find(name);
  return found == channels.end() ? nullptr : &found->second;
}

const SmaNetChannel* SmaNetChannelList::Find(unsigned type, unsigned index) const {
  for (const auto& [name, channel] : channels) {
    if (channel.type == type && channel.index == index) return &channel;
  }
  return nullptr;
}

void SmaNetChannelList::print() const {
  for (const auto& [name, channel] : channels) channel.print();
}

std::optional<double> get_channel_value(const SmaNetChannel& channel, ByteView data, std::uint32_t reference_time,
                                        Reply reply) {
  try {
    ByteReader in(data);
    if (const std::uint16_t type = in.U16Be(); type != channel.type) {
      QLOG_WARN(kPrefix) << std::hex << "channel type rx: " << type << " type requested: " << channel.type;
      throw DecodeError("Incorrect channel type");
    }
    in.Skip(3);
    if (HasTimeStamp(in, reference_time)) in.Skip(8);

    std::optional<double> value;
    for (int read = 0; read < channel.index; ++read) {
      if (reply == Reply::kOneChannel && in.empty()) break;
      value = ReadValue(in, channel.format);
    }
    return value && reply == Reply::kWholeType ? Scaled(channel, *value) : value;
  } catch (const ShortBuffer&) {
    return std::nullopt;
  }
}

}  // namespace quorin::sma
