#include "meters/elgama/handler.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>

#include "meters/elgama/meter.hpp"
#include "quorin/io/stop.hpp"

namespace quorin::protocols {
namespace {

constexpr const char* kPrefix = "ELGAMA";

const SerialOptions kAlways8N1{.baudrate = Option::kRequired,
                               .data_bits = Option::kIgnored,
                               .stop_bits = Option::kIgnored,
                               .parity = Option::kIgnored,
                               .flow_control = Option::kIgnored};

}  // namespace

ElgamaHandler::ElgamaHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      serial_config_(ReadSerialConfig(driver(), kAlways8N1)),
      read_timeout_ms_(ReadTimeoutMs(driver())),
      meter_id_(driver().GetProperty<int>("ID")),
      meter_model_(driver().GetProperty<int>("METER_MODEL")),
      use_time_(driver().GetProperty<int>("USE_TIME", 1) != 0) {}

bool ElgamaHandler::FetchData(const std::string& todo) {
  readings_.clear();
  Transport transport = OpenEndpointOrSerial(serial_config_, read_timeout_ms_, /*char_timeout_ms=*/0);
  if (!transport) return false;
  elgama::Iec62053_31 meter(std::move(transport), meter_id_, meter_model_ & 0xFF, &unasked_);

  try {
    if (!coefficients_read_) coefficients_ = meter.GetKoefs();
    coefficients_read_ = true;
  } catch (const io::Interrupted&) {
    throw;
  } catch (const std::exception& error) {
    QLOG_WARN(kPrefix) << error.what();  // not every block needs them
  }

  try {
    const auto code = static_cast<std::uint32_t>(std::strtoull(todo.c_str(), nullptr, 16));
    readings_ = meter.GetValues(coefficients_, code, todo.size() / 2);
  } catch (const std::bad_optional_access&) {
    coefficients_read_ = false;
    return Fail(kPrefix, "Meter coefficients are not known");
  }
  // A block whose every value is missing, such as a clock that the meter has lost, read nothing.
  if (std::none_of(readings_.begin(), readings_.end(),
                   [](const auto& reading) { return std::isfinite(reading.value); })) {
    return readings_.empty() ? false : Fail(kPrefix, "The meter's answer holds no value");
  }
  return true;
}

TagResult ElgamaHandler::FetchTag(const Tag& tag) {
  const auto position = static_cast<std::size_t>(field::GetParamId(tag.todo));
  if (position >= readings_.size() || !std::isfinite(readings_[position].value)) return TagFailure(tag);
  TagResult result = TagValue(tag, readings_[position].value);
  if (use_time_) result.record.timestamp = static_cast<std::uint64_t>(readings_[position].time) * 1000;
  return result;
}

std::string ElgamaHandler::GetResultStr() {
  std::ostringstream text;
  for (const elgama::Reading& reading : readings_) text << "|" << std::setprecision(4) << reading.value;
  return readings_.empty() ? "NA" : text.str().substr(1);
}

std::string ElgamaHandler::GetRequestStr(const std::string& todo) {
  return "[ID:" + std::to_string(meter_id_) + " TYPE:" + std::to_string(meter_model_) + " JOB:" + todo + "]";
}

}  // namespace quorin::protocols
