#include "inverters/telegram_handler.hpp"

#include "inverters/outcomes.hpp"

namespace quorin::protocols {
namespace {

constexpr std::size_t kLongestReply = 512;

}  // namespace

TelegramHandler::TelegramHandler(boost::asio::io_context& io, const Device& device, const char* log_prefix,
                                 ByteRange::Mask mask)
    : ProtocolBase(io, device),
      log_prefix_(log_prefix),
      mask_(mask),
      timeout_ms_(ReadTimeoutMs(driver())),
      serial_config_(ReadSerialConfig(driver(), {.baudrate = Option::kRequired})) {}

bool TelegramHandler::FetchData(const std::string& todo) { return Transfer(ParseJob(todo)); }

TagResult TelegramHandler::FetchTag(const Tag& tag) {
  return DecodeOrNt(log_prefix_, tag,
                    [&] { return ByteRange::Parse(tag.todo, 16, mask_).ValueIn(*data_, tag.number_format); });
}

bool TelegramHandler::SetTag(const TagResult& value) {
  return !value.record.Exists(RedisRecord::Flag::nt) && Transfer(ParseJob(value.tag->todo));
}

// Empty when the text is no request.
Bytes TelegramHandler::ParseJob(const std::string& todo) {
  try {
    Bytes request;
    for (const std::string& piece : field::SplitMerged(todo, "|")) {
      request.push_back(static_cast<std::uint8_t>(std::stoi(piece, nullptr, 16)));
    }
    return CreateTelegram(request);
  } catch (const std::logic_error& error) {
    Fail(log_prefix_, "Could not parse job " + todo + ": " + error.what());
    return {};
  }
}

bool TelegramHandler::Transfer(ByteView telegram) {
  data_.reset();
  refusal_.clear();
  const Transport line = OpenEndpointOrSerial(serial_config_, timeout_ms_);
  if (!line || telegram.empty()) return false;
  line->Write(telegram);
  const Bytes reply = line->Read(kLongestReply);
  if (reply.empty()) return Fail(log_prefix_, "No response");

  try {
    data_ = ParseResponse(reply);
    return true;
  } catch (const Refusal& refusal) {
    refusal_ = refusal.what();
    return Fail(log_prefix_, refusal_);
  } catch (const DecodeError& error) {
    QLOG_WARN(log_prefix_) << error.what();
    last_error_ = "Response parsing failed.";
    return false;
  }
}

}  // namespace quorin::protocols
