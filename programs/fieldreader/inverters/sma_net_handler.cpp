#include "inverters/sma_net_handler.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "inverters/outcomes.hpp"

namespace quorin::protocols {
namespace {

using sma::kPrefix;

constexpr std::size_t kChannelListCapacity = 61440;
constexpr std::size_t kTypeCapacity = 2048;
constexpr std::size_t kSingleCapacity = 1024;

bool HoldsValues(const Bytes& reply) { return reply.size() >= 6; }

struct ChannelNumber {
  explicit ChannelNumber(const std::string& todo) { std::sscanf(todo.c_str(), "%2hhX|%4hX", &index, &type); }

  std::uint8_t index = 0;
  std::uint16_t type = 0;
};

}  // namespace

SmaNetHandler::SmaNetHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      serial_number_(driver().GetProperty<int>("SERIALNUMBER")),
      serial_config_(ReadSerialConfig(driver(), {.baudrate = Option::kRequired,
                                                 .data_bits = Option::kRequired,
                                                 .stop_bits = Option::kRequired,
                                                 .parity = Option::kRequired,
                                                 .flow_control = Option::kIgnored})),
      timeout_ms_(ReadTimeoutMs(driver())) {}

bool SmaNetHandler::FetchData(const std::string& todo) {
  by_name_ = todo == "#";
  single_reply_.clear();
  for (auto& [type, entry] : types_) entry.data.clear();
  const Transport line = OpenEndpointOrSerial(serial_config_, timeout_ms_);
  if (!line) {
    last_error_ = open_error_;
    return false;
  }

  sma::SmaNet bus(*line);
  bool fetched = false;
  if (channel_list_ || LoadChannelList(bus)) {
    reference_time_ = bus.sync_online();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fetched = by_name_ ? RequestTypes(bus) : RequestChannel(bus, todo);
  }
  last_error_ = bus.LastError();
  return fetched;
}

bool SmaNetHandler::LoadChannelList(sma::SmaNet& bus) {
  QLOG_DEBUG(kPrefix) << "No channel list loaded. Trying to initialize";
  const std::optional<std::uint16_t> address = bus.search_device(serial_number_);
  if (!address) return false;
  address_ = *address;

  QLOG_DEBUG(kPrefix) << "Initializing channel list";
  const std::optional<Bytes> data = bus.get_channel_list(address_, kChannelListCapacity);
  if (!data) return false;
  QLOG_DEBUG(kPrefix) << "Creating channel list...";
  sma::SmaNetChannelList list(*data);
  if (list.channels.empty()) return false;
  channel_list_ = std::move(list);
  BuildTypeMap();
  return true;
}

void SmaNetHandler::BuildTypeMap() {
  for (const Job& job : device().jobs) {
    for (const Tag& tag : job.tags) {
      const sma::SmaNetChannel* channel = channel_list_->Find(tag.todo);
      if (channel == nullptr) continue;
      int& index = types_.try_emplace(channel->type, SmaNetChannelType{channel->index}).first->second.index;
      index = std::min<int>(index, channel->index);
    }
  }
}

bool SmaNetHandler::RequestTypes(sma::SmaNet& bus) {
  QLOG_DEBUG(kPrefix) << "Getting data from " << types_.size() << " channel types";
  bool any = false;
  for (auto& [type, entry] : types_) {
    QLOG_DEBUG(kPrefix) << "Request data: " << address_ << " -> " << type << ":" << entry.index;
    entry.data = bus.data_request(address_, type, 0, kTypeCapacity).value_or(Bytes());
    any |= HoldsValues(entry.data);
  }
  return any;
}

bool SmaNetHandler::RequestChannel(sma::SmaNet& bus, const std::string& todo) {
  const ChannelNumber number(todo);
  QLOG_DEBUG(kPrefix) << "Request data: " << address_ << "-> " << number.type << ":" << int{number.index};
  single_reply_ = bus.data_request(address_, number.type, number.index, kSingleCapacity).value_or(Bytes());
  return HoldsValues(single_reply_);
}

TagResult SmaNetHandler::FetchTag(const Tag& tag) {
  return ValueOrNt(tag, by_name_ ? ValueByName(tag.todo) : ValueByNumber(tag.todo));
}

std::optional<double> SmaNetHandler::ValueByName(const std::string& name) const {
  const sma::SmaNetChannel* channel = channel_list_->Find(name);
  if (channel == nullptr) return std::nullopt;
  const Bytes& data = types_.at(channel->type).data;
  if (!HoldsValues(data)) return std::nullopt;
  return get_channel_value(*channel, data, reference_time_, sma::Reply::kWholeType);
}

std::optional<double> SmaNetHandler::ValueByNumber(const std::string& todo) const {
  const ChannelNumber number(todo);
  const sma::SmaNetChannel* channel = channel_list_->Find(number.type, number.index);
  if (channel == nullptr) return std::nullopt;
  return get_channel_value(*channel, single_reply_, reference_time_, sma::Reply::kOneChannel);
}

std::string SmaNetHandler::GetResultStr() {
  if (!by_name_) return single_reply_.empty() ? "NA" : log::GetHexStr(single_reply_);
  std::string text;
  for (const auto& [type, entry] : types_) {
    text += "[" + ToText(type) + "|" + ToText(entry.index) + "]: " + field::JoinHex(entry.data, "|") + "\n";
  }
  return text.empty() ? "NA" : text;
}

std::string SmaNetHandler::GetRequestStr(const std::string& todo) {
  return by_name_ ? ToText(address_) : ToText(address_) + "|" + todo;
}

}  // namespace quorin::protocols
