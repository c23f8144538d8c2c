#include "inverters/ginlong_handler.hpp"

#include <iostream>

#include "inverters/ginlong_codec.hpp"
#include "inverters/outcomes.hpp"
#include "inverters/terminal.hpp"
#include "quorin/log/colours.hpp"

namespace quorin::protocols {
namespace {

constexpr const char* kPrefix = "GINLONG";

constexpr Terminal::Dialect kDialect{
    .log_prefix = kPrefix,
    .before_code = " ",
    .report_signal = [] { std::cout << "A non blocked signal was caught." << std::endl; },
    .report_wait_failure = [] { std::cout << "Select failure." << std::endl; },
};

constexpr Terminal::Framing kFraming{.start = ginlong::kStart, .size = ginlong::kFrameSize};

}  // namespace

GinlongHandler::GinlongHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      id_(driver().GetProperty<int>("ID")),
      baudrate_(driver().GetProperty<int>("BAUDRATE")),
      timeout_(ReadTimeout(driver())),
      path_(driver().GetProperty<std::string>("DEVICE")) {}

bool GinlongHandler::FetchData(const std::string& /*todo*/) {
  QLOG_DEBUG(kPrefix) << "Opening " << path_ << " at " << baudrate_ << " (8N1)";
  Terminal line(kDialect);
  const bool connected = line.Connect(path_, baudrate_);
  ReportOpen(line.failure());
  if (!connected) return false;

  const auto address = static_cast<std::uint8_t>(id_);
  const Bytes request = ginlong::EncodeRequest(address);
  QLOG_DEBUG(kPrefix) << "TX: " << log::colour::kBlue << log::GetHexStr(request) << log::colour::kReset;
  if (!line.Send(request)) return false;

  const Terminal::Reception reception = line.Receive(kFraming, timeout_);
  if (reception.outcome == Terminal::Reception::kTimeout) return line.Warn("TIMEOUT", 0);
  if (reception.outcome != Terminal::Reception::kWhole) return false;
  QLOG_DEBUG(kPrefix) << "RX: " << log::colour::kYellow << log::GetHexStr(reception.heard) << log::colour::kReset;

  const std::optional<Bytes> block = ginlong::DecodeReply(reception.reply, address);
  if (block) block_ = *block;
  return block.has_value();
}

TagResult GinlongHandler::FetchTag(const Tag& tag) { return ValueOrNt(tag, ginlong::GetParam(block_, tag.todo)); }

std::string GinlongHandler::GetRequestStr(const std::string& /*todo*/) {
  std::ostringstream text;
  text << std::hex << id_ << "|A1";
  return text.str();
}

}  // namespace quorin::protocols
