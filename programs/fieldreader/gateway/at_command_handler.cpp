#include "gateway/at_command_handler.hpp"

#include <algorithm>

namespace quorin::protocols {
namespace {

constexpr std::size_t kLongestAnswer = 256;

// A modem takes a carriage return or line feed as the end of one command and the start of the next, Ctrl-Z as the end
// of a message to send, ESC as its cancel and a backspace as an edit: none of them may come from a request.
bool IsOneLine(std::string_view request) {
  return std::none_of(request.begin(), request.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

AtCommandHandler::AtCommandHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      timeout_ms_(ReadTimeoutMs(driver())),
      serial_config_(ReadSerialConfig(driver(), {.baudrate = Option::kRequired})) {}

bool AtCommandHandler::FetchData(const std::string& todo) {
  if (!IsOneLine(todo)) return Fail("AT_COMMAND", "A request is one line of printable characters");
  const Transport port = OpenSerial(serial_config_, timeout_ms_);
  if (!port) return false;
  port->text_debug = true;
  port->Write(todo + "\r");
  result_text_ = FindAnswerLine(AsText(port->Read(kLongestAnswer)), todo);
  command_ = AtCommand(result_text_, ":");

  // Both an empty line and "+CME ERROR: 10" have a valid shape.
  if (command_.valid && !result_text_.empty() && !IsAtError(result_text_)) return true;
  last_error_ = "Invalid response";
  return false;
}

TagResult AtCommandHandler::FetchTag(const Tag& tag) {
  try {
    return TagValue(tag, ReadValue(tag.todo));
  } catch (const std::exception& error) {
    QLOG_WARN("AT_COMMAND") << error.what();
    return TagFailure(tag, error.what());
  }
}

double AtCommandHandler::ReadValue(const std::string& todo) const {
  if (todo == "NUM") return std::stod(command_.value);
  const std::vector<std::string> words = field::Split(todo, "|");
  if (words.size() != 2 || words[0] != "CSV") throw std::runtime_error("Unknown tag type");

  const std::vector<std::string> fields = field::Split(command_.value, ",");
  const auto index = static_cast<std::size_t>(std::stoi(words[1]));
  if (index >= fields.size()) throw std::runtime_error("CSV offset is too high");
  return std::stod(fields[index]);
}

}  // namespace quorin::protocols
