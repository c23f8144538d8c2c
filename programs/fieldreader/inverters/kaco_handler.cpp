#include "inverters/kaco_handler.hpp"

#include <cstdio>
#include <cstdlib>

#include "inverters/kaco_codec.hpp"
#include "inverters/outcomes.hpp"
#include "quorin/log/colours.hpp"

namespace quorin::protocols {
namespace {

constexpr const char* kPrefix = "KACO";
constexpr int kHighestAddress = 32;

constexpr Terminal::Dialect kDialect{
    .log_prefix = kPrefix,
    .before_code = "",
    .report_signal = [] { QLOG_DEBUG(kPrefix) << "A non blocked signal was caught\n"; },
    .report_wait_failure = [] { QLOG_WARN(kPrefix) << "Select failure(-14)"; },
};

constexpr Terminal::Framing kFraming{.start = '*', .end = '\r', .size = 512};

void LogTraffic(const char* direction, const char* colour, ByteView bytes) {
  QLOG_DEBUG(kPrefix) << direction << "(ASCII): " << colour << AsText(bytes) << log::colour::kReset;
  QLOG_DEBUG(kPrefix) << direction << "(HEX): " << log::GetHexStr(bytes);
}

}  // namespace

KacoHandler::KacoHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      id_(driver().GetProperty<int>("ID")),
      timeout_(ReadTimeout(driver())),
      path_(driver().GetProperty<std::string>("DEVICE")),
      sub_id_(driver().GetProperty<int>("SUBID", 0)),
      ext_device_(driver().GetProperty<bool>("EXT_DEVICE", false)) {}

bool KacoHandler::FetchData(const std::string& todo) {
  reply_.clear();
  if (!ParseJob(todo)) return Fail(kPrefix, "Could not parse job " + todo);
  QLOG_DEBUG(kPrefix) << "Opening " << path_ << " at 9600 bauds (8N1)";
  Terminal line(kDialect);
  const bool connected = line.Connect(path_, 9600);
  ReportOpen(line.failure());
  if (!connected) return false;

  const std::optional<std::string> reply = Communicate(line);
  if (!reply || (checked_ && !IsGenuine(*reply))) return false;
  reply_ = *reply;
  return true;
}

bool KacoHandler::ParseJob(const std::string& todo) {
  unsigned code = unsigned{'0'} + sub_id_;
  char suffix = 0;
  if (todo != "#" && std::sscanf(todo.c_str(), "%X%c", &code, &suffix) < 1) return false;
  command_ = static_cast<std::uint8_t>(code);
  checked_ = suffix != '!';
  return true;
}

std::optional<std::string> KacoHandler::Communicate(Terminal& line) const {
  if (id_ < 1 || id_ > kHighestAddress) {
    line.Warn("Address is out of range", id_);
    return std::nullopt;
  }
  const std::string request = kaco::EncodeRequest(id_, static_cast<char>(command_), ext_device_);
  LogTraffic("TX", log::colour::kBlue, AsBytes(request));
  if (!line.Send(AsBytes(request))) return std::nullopt;

  QLOG_DEBUG(kPrefix) << "Waiting for a response";
  const Terminal::Reception reception = line.Receive(kFraming, timeout_);
  if (reception.outcome == Terminal::Reception::kWhole) {
    LogTraffic("RX", log::colour::kYellow, reception.heard);
    return std::string(AsText(reception.reply));
  }
  if (reception.outcome == Terminal::Reception::kTooLong) {
    QLOG_WARN(kPrefix) << "Response is too long";
  } else if (reception.reply.empty()) {
    QLOG_WARN(kPrefix) << "No data received";
  }
  return std::nullopt;
}

bool KacoHandler::IsGenuine(const std::string& reply) const {
  if (!kaco::CheckSum(reply)) {
    QLOG_DEBUG(kPrefix) << "Check sum failed, trying FCS check";
    if (!kaco::FcsCheck(reply)) return false;
  }
  if (kaco::IsFrom(reply, id_)) return true;
  QLOG_WARN(kPrefix) << "Response from another device";
  return false;
}

TagResult KacoHandler::FetchTag(const Tag& tag) {
  return ValueOrNt(tag, kaco::GetParam(reply_, std::atoi(tag.todo.c_str())));
}

std::string KacoHandler::GetResultStr() { return reply_.empty() ? "NA" : kaco::Describe(reply_); }

std::string KacoHandler::GetRequestStr(const std::string& todo) {
  return "ID:" + ToText(id_) + " SUB:" + ToText(command_) + " JOB:" + todo;
}

}  // namespace quorin::protocols
