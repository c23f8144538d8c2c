#include "inverters/kostal_handler.hpp"

#include <cstdlib>
#include <iomanip>
#include <stdexcept>
#include <thread>

#include "inverters/outcomes.hpp"
#include "quorin/log/colours.hpp"

namespace quorin::protocols {
namespace {

using kostal::Command;
using kostal::kPrefix;

constexpr std::chrono::milliseconds kPause(80);
constexpr int kFirstUnusableStatus = 6;

std::optional<double> TryValue(kostal::Kostal& inverter, Command command) {
  try {
    return inverter.GetValue(command);
  } catch (const io::Interrupted&) {
    throw;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// -1 when it is not answered.
std::int64_t ReadWord(kostal::Kostal& inverter, Command command) {
  return std::llround(TryValue(inverter, command).value_or(-1));
}

}  // namespace

KostalHandler::KostalHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      id_(driver().GetProperty<int>("ID")),
      timeout_ms_(ReadTimeoutMs(driver())),
      serial_config_(ReadSerialConfig(driver(), {.flow_control = Option::kIgnored, .defaults = {.baudrate = 19200}})) {}

bool KostalHandler::FetchData(const std::string& todo) {
  fetched_ = false;
  const Transport line = OpenEndpointOrSerial(serial_config_, timeout_ms_);
  if (!line) {
    last_error_ = open_error_;
    return false;
  }
  kostal::Kostal inverter(*line, static_cast<std::uint8_t>(id_));
  HandleRequest(inverter, todo);
  fetched_ = inverter.answered();
  return fetched_ || Fail(kPrefix, "No valid response from inverter (ID = " + ToText(id_) + ")");
}

std::vector<Command> KostalHandler::ParseJob(const std::string& todo) {
  std::vector<Command> commands;
  try {
    for (const std::string& piece : field::Split(todo, "|")) commands.push_back(Command{std::stoi(piece)});
  } catch (const std::logic_error& error) {
    Fail(kPrefix, "Could not parse job " + todo + ": " + error.what());
  }
  return commands;
}

void KostalHandler::HandleRequest(kostal::Kostal& inverter, const std::string& todo) {
  const std::vector<Command> commands = ParseJob(todo);
  values_.clear();
  const bool usable = IsUsable(inverter);
  for (const Command command : commands) {
    std::optional<double>& value = values_[command];
    if (!usable || FindParameter(command) == nullptr) continue;
    std::this_thread::sleep_for(kPause);
    value = TryValue(inverter, command);
  }
}

bool KostalHandler::IsUsable(kostal::Kostal& inverter) const {
  const std::int64_t status = ReadWord(inverter, Command::kStatus);
  const std::int64_t error1 = ReadWord(inverter, Command::kPresentError1);
  const std::int64_t error2 = ReadWord(inverter, Command::kPresentError2);
  if (status >= kFirstUnusableStatus) {
    QLOG_WARN(kPrefix) << "Invalid inverter (ID = " << id_ << ") status! Skipping job!";
    return false;
  }
  if (error1 != 0 || error2 != 0) {
    QLOG_WARN(kPrefix) << "Inverter (ID = " << id_ << ") PresentError" << (error1 != 0 ? 1 : 2) << " = "
                       << (error1 != 0 ? error1 : error2) << "  Skipping job!";
    return false;
  }
  QLOG_DEBUG(kPrefix) << log::colour::kGreen << "Valid inverter (ID = " << id_
                      << ") status and no errors! Proceeding with job!";
  return true;
}

TagResult KostalHandler::FetchTag(const Tag& tag) {
  const auto value = values_.find(Command{std::atoi(tag.todo.c_str())});
  // The record's text is the gateway's own, not that of the C++ library's map.
  if (value == values_.end()) throw std::out_of_range("map::at");
  return ValueOrNt(tag, value->second);
}

std::string KostalHandler::GetResultStr() {
  if (!fetched_) return "NA";
  std::ostringstream text;
  text << std::setprecision(17);
  for (const auto& [command, value] : values_) {
    text << ToText(command) << "|";
    (value ? text << *value : text << "NA") << "; ";
  }
  return text.str();
}

std::string KostalHandler::GetRequestStr(const std::string& todo) {
  return "[ID:" + ToText(id_) + " JOB:" + todo + "]";
}

}  // namespace quorin::protocols
