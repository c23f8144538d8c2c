#include "meters/mbus/handler.hpp"

#include <cmath>

namespace quorin::protocols {

MbusHandler::MbusHandler(boost::asio::io_context& io, const Device& device, bool serial)
    : ProtocolBase(io, device),
      use_serial_(serial),
      meter_address_(driver().GetProperty<std::string>("ADDRESS")),
      read_timeout_ms_(ReadTimeoutMs(driver())) {
  if (serial) {
    serial_config_ = ReadSerialConfig(driver(), {.baudrate = Option::kRequired});
  } else {
    ip_ = driver().GetProperty<std::string>("IP");
    tcp_port_ = driver().GetProperty<int>("PORT");
  }
}

bool MbusHandler::FetchData(const std::string& /*todo*/) {
  answer_ = {};
  MBUS_Content_ content =
      use_serial_ ? MBUS_Init_Serial(serial_config_.device, static_cast<int>(serial_config_.baudrate), meter_address_)
                  : MBUS_Init_TCP(ip_, tcp_port_, meter_address_);
  MBUS_Set_Debug(content, log::LevelValid(log::kDebug));
  MBUS_Connect(content);
  content.handle->io = use_serial_ ? OpenEndpointOrSerial(serial_config_, read_timeout_ms_)
                                   : OpenEndpointOrTcp(ip_, tcp_port_, read_timeout_ms_);
  if (content.handle->io) {
    MBUS_Get_Tags(content, answer_, /*reads=*/1);
  } else {
    QLOG_WARN("MBUS") << "Could not connect: " << open_error_;
  }
  MBUS_Close(content);
  return !answer_.records.empty();
}

TagResult MbusHandler::FetchTag(const Tag& tag) {
  try {
    const double value = std::stod(answer_.records.at(static_cast<std::size_t>(std::stoi(tag.todo))).value);
    return std::isfinite(value) ? TagValue(tag, value) : TagFailure(tag);
  } catch (const std::logic_error&) {
    return TagFailure(tag);  // no such record, or no number in it
  }
}

std::string MbusHandler::GetResultStr() {
  std::string text;
  for (const mbus::Record& record : answer_.records) text += "|" + record.value;
  return text.empty() ? "NA" : text.substr(1);
}

}  // namespace quorin::protocols
