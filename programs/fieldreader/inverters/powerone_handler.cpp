#include "inverters/powerone_handler.hpp"

#include "inverters/outcomes.hpp"
#include "inverters/values_codec.hpp"

namespace quorin::protocols {
namespace {

constexpr const char* kPrefix = "POWERONE";

// The reply to a request for measurements holds them only when its marker says so.
constexpr const char* kMeasurementRequest = "0C|03";
constexpr std::uint8_t kHoldsMeasurements = 3;
enum Offset : std::size_t { kMarker = 13, kFirstMeasurement = 15, kPower = 17, kVoltage = 19, kCurrent = 21 };

}  // namespace

PoweroneHandler::PoweroneHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      serial_config_(ReadSerialConfig(
          driver(), {.data_bits = Option::kIgnored, .stop_bits = Option::kIgnored, .flow_control = Option::kIgnored})),
      timeout_ms_(ReadTimeoutMs(driver(), 1000)),
      serial_number_(driver().GetProperty<std::string>("SERIAL", "")),
      formulas_(powerone::FormulasOf(driver().GetProperty<std::string>("TYPE", "CU"))) {
  QLOG_DEBUG(kPrefix) << "Device " << device.name << " is " << formulas_.type;
}

bool PoweroneHandler::FetchData(const std::string& todo) {
  reply_.clear();
  FailureOf(kPrefix, [&] {
    const Transport line = OpenSerial(serial_config_, timeout_ms_, /*char_timeout_ms=*/0);
    if (!line) return;
    // A reply has a fixed size and no start of its own: a byte that noise added to the last one would open this one,
    // and the next, and so on for ever. What waits on the line before a request answers nothing.
    line->Drain(1, 1);
    line->Write(powerone::EncodeRequest(field::SplitHex(powerone::InjectProperties(todo, serial_number_), "|")));
    reply_ = powerone::DecodeReply(line->Read(powerone::kReplySize));
  });
  return !reply_.empty();
}

TagResult PoweroneHandler::FetchTag(const Tag& tag) {
  TagResult result = TagFailure(tag);
  FailureOf(kPrefix, [&] { result = ReadTag(tag); });
  return result;
}

TagResult PoweroneHandler::ReadTag(const Tag& tag) const {
  const std::size_t offset = std::stoul(tag.todo);
  const std::optional<double> raw = ValueAt(reply_, offset, tag.number_format);
  if (!raw || offset < kFirstMeasurement || !tag.job_todo.starts_with(kMeasurementRequest)) return ValueOrNt(tag, raw);

  if (reply_[kMarker] != kHoldsMeasurements) {
    TagResult result = TagFailure(tag);
    result.record.value = 0;
    return result;
  }
  return ValueOrNt(tag, offset == kPower     ? formulas_.GetPower(*raw)
                        : offset == kVoltage ? formulas_.GetVoltage(*raw)
                        : offset == kCurrent ? formulas_.GetCurrent(*raw)
                                             : *raw);
}

}  // namespace quorin::protocols
