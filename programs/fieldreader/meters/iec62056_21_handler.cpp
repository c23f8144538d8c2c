#include "meters/iec62056_21_handler.hpp"

#include <cmath>
#include <thread>

#include "meters/iec62056_21_codec.hpp"

namespace quorin::protocols {
namespace {

using namespace iec62056_21_ns;

constexpr const char* kPrefix = "IEC62056_21";
constexpr int kTimeoutMs = 1500;

const std::map<std::string, protType> kModes = {{"A", kModeA}, {"B", kModeB}, {"C", kModeC}};

// Lets a message leave the port at 300 baud, and gives the meter its reaction time.
void wait() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

bool Refuse(int level, const char* reason) {
  QLOG(level, kPrefix) << reason;
  return false;
}

bool CheckBlock(const std::string& block, const Bytes& received) {
  if (received.empty()) return Refuse(log::kWarning, "No BCC received.");
  const std::optional<int> calculated = bcc(block);
  QLOG_DEBUG(kPrefix) << "Calculated BCC: " << std::hex << calculated.value_or(0);
  return calculated == received.front() || Refuse(log::kWarning, "BCC mismatch.");
}

}  // namespace

int iec62056_21::requestData() {
  if (!SignOn()) return -1;
  const std::string block = transport_->ReadUntil(std::string(1, kEtx));
  if (!CheckBlock(block, transport_->Read(1))) return -1;
  const int lines = parseObis(block, values);
  QLOG_DEBUG(kPrefix) << lines << " records parsed.";
  return lines;
}

bool iec62056_21::SignOn() {
  if (!transport_->Read(1).empty()) return Refuse(log::kDebug, "Data bus busy.");
  transport_->Write(mk_signon_str(address_));
  wait();
  const std::string identification = transport_->ReadUntil("\r\n");
  wait();

  const protType mode = kModes.at(mode_);
  if (mode == kModeA) return true;
  if (identification.size() <= kBaudPosition) return Refuse(log::kDebug, "Bogus ident string received.");
  if (mode == kModeC) {
    transport_->Write(mk_ack_str(identification[kBaudPosition]));
    wait();
  }
  const std::optional<int> baudrate = BaudrateOf(identification[kBaudPosition]);
  if (!baudrate) return Refuse(log::kDebug, "Invalid baudrate identifier from meter");
  if (!serial_) return true;
  if (!transport_->SetBaudrate(*baudrate)) return Refuse(log::kDebug, "Failed to set new baud rate");
  wait();
  return true;
}

Iec62056_21_Handler::Iec62056_21_Handler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      address_(driver().GetProperty<unsigned long>("SERIALNUMBER")),
      mode_(driver().GetProperty<std::string>("TYPE", "C")),
      serial_config_(ReadSerialConfig(
          driver(), {.defaults = {.baudrate = 300, .parity = io::SerialConfig::kEvenParity, .data_bits = 7}})),
      port_(driver().GetProperty<int>("PORT", -1)),
      ip_(driver().GetProperty<std::string>("IP", "")) {
  // These must be numbers, though the deadlines and pauses of a readout are fixed.
  ReadTimeoutMs(driver(), 2500);
  driver().GetProperty<int>("METER_MODEL", 1);
  driver().GetProperty<int>("T2", 300);
}

Transport Iec62056_21_Handler::OpenTransport() {
  Transport transport;
  if (!endpoint_.empty()) {
    transport = CreateEndpoint(endpoint_);
    QLOG_DEBUG(kPrefix) << "Endpoint created";
  } else if (UsesTcp()) {
    transport = MakeTcpClient(io_, ip_, port_);
    if (transport->Open()) QLOG_DEBUG(kPrefix) << "Opened IP connection";
  } else {
    transport = MakeSerialPort(io_, serial_config_);
    transport->char_timeout_ms = kTimeoutMs;
    if (transport->Open()) QLOG_DEBUG(kPrefix) << "Opened serial connection";
  }
  transport->io_timeout_ms = kTimeoutMs;
  // A second chance for a line that did not open; a TCP client connects anew. Without a line the first read throws.
  transport->Open();
  return transport;
}

bool Iec62056_21_Handler::FetchData(const std::string& /*todo*/) {
  iec62056_21 readout(OpenTransport(), address_, mode_, endpoint_.empty() && !UsesTcp());
  if (readout.requestData() < 0) return false;
  values_ = std::move(readout.values);
  return true;
}

TagResult Iec62056_21_Handler::FetchTag(const Tag& tag) {
  try {
    const double value = std::stod(values_.at(tag.todo));
    return std::isfinite(value) ? TagValue(tag, value) : TagFailure(tag);
  } catch (const std::invalid_argument&) {
    return TagFailure(tag);
  }
}

std::string Iec62056_21_Handler::GetResultStr() {
  std::string text;
  for (const auto& [identifier, value] : values_) text += value + "|";
  return values_.empty() ? "NA" : text;
}

std::string Iec62056_21_Handler::GetRequestStr(const std::string& todo) {
  return "[SERIAL_ID:" + std::to_string(address_) + " TYPE:" + mode_ + " JOB:" + todo + "]";
}

}  // namespace quorin::protocols
