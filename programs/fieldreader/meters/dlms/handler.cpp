/*
 * Reads a DLMS meter over TCP or a serial line and hands out its values tag by tag. The
 * constructor turns the driver properties into fixed options, which the reader shares by
 * reference. FetchData opens the line when needed and has the reader fetch the tags of every job
 * except device status. The numbers land in the reader's value map, from which FetchTag and
 * GetResultStr answer without touching the line, so FetchData has to run first.
 */
#include "meters/dlms/handler.hpp"

#include <cmath>
#include <cstring>
#include <iostream>

namespace quorin::protocols {
namespace {

using dlms::kGreen;
using dlms::kRed;

// ": " and the system's text, where the code carries an errno.
std::string SystemText(int code) {
  return (code & dlms::kSystemError) != 0 ? std::string(": ") + std::strerror(code & ~dlms::kSystemError) : "";
}

// The message must not show the value.
Bytes ReadKey(const Driver& driver, const std::string& option, const std::string& fallback) {
  const auto text = driver.GetProperty<std::string>(option, fallback);
  if (text.size() != fallback.size() || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    throw std::runtime_error("Property " + option + " must be " + std::to_string(fallback.size()) +
                             " hexadecimal digits");
  }
  return FromHex(text);
}

dlms::Keys ReadKeys(const Driver& driver) {
  // A title of eight characters is taken as raw text, even if all are digits: 12345678 gives the
  // bytes 0x31 to 0x38. Any other length has to be 16 hexadecimal digits, or ReadKey throws.
  const auto title = driver.GetProperty<std::string>("SYSTEM_TITLE", "ABCDEFGH");
  return {title.size() == 8 ? ToBytes(AsBytes(title)) : ReadKey(driver, "SYSTEM_TITLE", "4142434445464748"),
          ReadKey(driver, "BLOCK_CIPHER_KEY", "000102030405060708090A0B0C0D0E0F"),
          ReadKey(driver, "AUTHENTICATION_KEY", "D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF")};
}

}  // namespace

// ReadOptions() uses the host, the port, the serial number and both addresses, so these must stay
// declared before options_ in the class. reader_ must stay after tracker_ and options_: it refers
// to both, and its destructor, which runs before theirs, still calls the tracker.
Dlms_Handler::Dlms_Handler(boost::asio::io_context& io, const Device& device)
    : ProtocolBase(io, device),
      serial_config_(ReadSerialConfig(driver(), {.device = Option::kOptional})),
      host_(driver().GetProperty<std::string>("HOST", "")),
      port_(driver().GetProperty<int>("PORT", -1)),
      serial_number_(driver().GetProperty<unsigned>("SERIALNUMBER", 0)),
      physical_address_(driver().GetProperty<unsigned>("SLAVE_ADDRESS", 0)),
      logical_address_(driver().GetProperty<unsigned>("ID", 0)),
      options_(ReadOptions()) {
  log::AllowPrefix(device.alias);
  QLOG_DEBUG("DLMS") << "Creating DLMS driver object";
}

dlms::ReaderOptions Dlms_Handler::ReadOptions() const {
  // Keeps the low byte only, so 257 counts as 1. The size matters only when there is no serial
  // number.
  const int address_size = driver().GetProperty<int>("ADDRESS_SIZE", 1) & 0xFF;
  return {
      .timeout_ms = ReadTimeoutMs(driver(), 2500),
      .client_address = static_cast<std::uint32_t>(driver().GetProperty<int>("MASTER_ADDRESS", 16)),
      .server_address = serial_number_ != 0 ? dlms::ServerAddressOfSerialNumber(serial_number_)
                                            : dlms::ServerAddress(logical_address_, physical_address_, address_size),
      .mode = driver().GetProperty<std::string>("MODE", "DLMS-HDLC"),
      .authentication = driver().GetProperty<std::string>("AUTH", "None"),
      .password = driver().GetProperty<std::string>("PASSWORD", ""),
      .keys = ReadKeys(driver()),
      .referencing = driver().GetProperty<std::string>("TYPE", "SN"),
      .endpoint = UsesTcp() ? host_ : serial_config_.device,
      .log_prefix = device().alias,
  };
}

bool Dlms_Handler::FetchData(const std::string& /*todo*/) {
  if (!line_open_ && !(line_open_ = OpenLine())) return false;
  for (const Job& job : device().jobs) {
    if (job.IsDeviceStatus()) continue;
    for (const Tag& tag : job.tags) {
      // Nonzero means no association or no object list, so the other tags are not tried. A tag
      // that merely failed to read has left NaN behind, and the loop goes on.
      if (reader_.readObject(tag) != 0) return LoseLine();
    }
  }
  // A meter that fell silent during the last tag leaves no association behind, and no value: that is no readout.
  return !reader_.association_lost() || LoseLine();
}

// Only clears the flag. The reader keeps its client, which makes init() return -1 in the next
// OpenLine(), and that is what leads to the Reset(). The result is false in every case, so that
// FetchData can return it directly.
bool Dlms_Handler::LoseLine() {
  line_open_ = false;
  QLOG_ERROR(device().alias) << kRed << "Readout of object set failed";
  return false;
}

bool Dlms_Handler::OpenLine() {
  if (!tracker_made_) {
    // The reader holds a reference to tracker_, so assigning to the member is enough for it to use
    // the new tracker.
    tracker_ = ConnectionsTracker(UsesTcp() ? ConnectionsTracker::TCP : ConnectionsTracker::SERIAL, "DLMS",
                                  UsesTcp() ? "DLMS TCP" : "DLMS Serial", device().alias);
    tracker_made_ = true;
  }
  // After a failure this call only closes the line, and the next one opens it again.
  if (reader_.init() != 0) {
    reader_.Reset();
    tracker_.disconnect(options_.endpoint);
    QLOG_ERROR(device().alias) << kRed << "Driver initialization failed";
    return false;
  }
  // communication() dereferences what init() made, so both openers may run only after init() has
  // returned 0.
  return UsesTcp() ? OpenTcp() : OpenSerialLine();
}

bool Dlms_Handler::OpenTcp() {
  if (const int code = reader_.communication().Connect(host_, static_cast<std::uint16_t>(port_)); code != dlms::kOk) {
    QLOG_ERROR(device().alias) << kRed << "Failed to open IP connection to " << host_ << ":" << port_;
    ReportOpen("Failed to open IP connection to " + host_ + ":" + std::to_string(port_) + SystemText(code));
    return false;
  }
  ReportOpen({});
  QLOG_INFO(device().alias) << kGreen << "Opened IP connection to " << host_ << ":" << port_;
  return true;
}

bool Dlms_Handler::OpenSerialLine() {
  const io::SerialConfig& line = serial_config_;
  // For example, /dev/ttyS0 at 9600 baud with 8 data bits and 1 stop bit becomes
  // "/dev/ttyS0:9600:8None1".
  const std::string text = line.device + ":" + std::to_string(line.baudrate) + ":" + std::to_string(line.data_bits) +
                           "None" + std::to_string(line.stop_bits);
  std::cout << "serial config:" << text << std::endl;
  if (const int code = reader_.communication().Open(text); code != dlms::kOk) {
    QLOG_ERROR(device().alias) << kRed << "Failed to open " << line.device;
    ReportOpen("Failed to open port " + line.device + SystemText(code));
    return false;
  }
  ReportOpen({});
  QLOG_INFO(device().alias) << kGreen << "Opened serial connection on " << line.device;
  return true;
}

TagResult Dlms_Handler::FetchTag(const Tag& tag) {
  const auto found = reader_.values.find(tag.todo);
  return found == reader_.values.end() || std::isnan(found->second) ? TagFailure(tag) : TagValue(tag, found->second);
}

std::string Dlms_Handler::GetResultStr() {
  std::ostringstream text;
  // The map sorts by tag text, so the order is not that of the jobs. tellp() is 0 until something
  // is written, which keeps the separator off the front: 1.5 and 2 give "1.5|2".
  for (const auto& [todo, value] : reader_.values) text << (text.tellp() > 0 ? "|" : "") << value;
  return text.str();
}

std::string Dlms_Handler::GetRequestStr(const std::string& todo) {
  const std::string meter = serial_number_ != 0 ? "SERIAL: " + std::to_string(serial_number_)
                                                : "PHYS ADDR: " + std::to_string(physical_address_) +
                                                      " LOG ADDR: " + std::to_string(logical_address_);
  return "[METER " + meter + " MODE:" + options_.mode + " JOB:" + todo + "]";
}

}  // namespace quorin::protocols
