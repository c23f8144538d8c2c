#include "inverters/windlog_handler.hpp"

#include "inverters/outcomes.hpp"

namespace quorin::protocols {
namespace {

using windlog::WindlogData;

constexpr const char* kPrefix = "WINDLOG";
constexpr const char* kDataJob = "DATA";
constexpr const char* kVoltageJob = "VOLTAGE";
constexpr std::size_t kLongestReply = 256;
constexpr int kUnitTries = 5;

void WakeUp(io::IoHandlerBase& port) {
  port.Write(":");
  if (port.Read(1).empty()) throw std::runtime_error("Failed to wake up device");
}

std::string AskForLine(io::IoHandlerBase& port, const char* command) {
  port.Write(command);
  return port.ReadUntil("\n");
}

// Learns the names of the columns, then asks for other units until the logger reports setting 2.
WindlogData ConfigureDevice(io::IoHandlerBase& port) {
  WakeUp(port);
  const std::string header = AskForLine(port, "E");
  if (!header.ends_with('\n')) throw std::runtime_error("Failed to read the header");
  WindlogData data(header);
  for (int tries = 0; tries < kUnitTries; ++tries) {
    if (AskForLine(port, "V").starts_with('2')) return data;
  }
  throw std::runtime_error("Failed to set units");
}

}  // namespace

WindlogHandler::WindlogHandler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      timeout_ms_(ReadTimeoutMs(driver())),
      serial_config_(ReadSerialConfig(driver(), {.defaults = {.baudrate = 115200}})) {}

bool WindlogHandler::FetchData(const std::string& todo) {
  fetched_ = false;
  FailureOf(kPrefix, [&] { fetched_ = Fetch(todo); });
  return fetched_;
}

bool WindlogHandler::Fetch(const std::string& todo) {
  const Transport port = OpenSerial(serial_config_, timeout_ms_);
  if (!port) return false;
  port->text_debug = true;
  if (!data_) data_ = ConfigureDevice(*port);
  WakeUp(*port);
  if (todo != kDataJob && todo != kVoltageJob) throw std::runtime_error("Unknown job");

  port->Write(todo == kDataJob ? "D" : "T");
  const std::string reply(AsText(port->Read(kLongestReply)));
  if (reply.empty()) return false;
  if (todo == kDataJob) {
    data_->SetData(windlog::FindDataLine(reply));
  } else {
    voltage_ = windlog::FindVoltage(reply);
  }
  return true;
}

TagResult WindlogHandler::FetchTag(const Tag& tag) {
  return DecodeOrNt(kPrefix, tag, [&] { return tag.job_todo == kDataJob ? data_->GetDouble(tag.todo) : voltage_; });
}

}  // namespace quorin::protocols
