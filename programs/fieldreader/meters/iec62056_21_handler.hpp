#pragma once

#include <map>

#include "core/protocol_base.hpp"

namespace quorin::protocols {

// One data readout in mode A, B or C.
class iec62056_21 {
 public:
  // Only on a serial port of our own (`serial`) is the baud rate changed.
  iec62056_21(Transport transport, unsigned long address, std::string mode, bool serial)
      : transport_(std::move(transport)), address_(address), mode_(std::move(mode)), serial_(serial) {}

  // The number of lines read, or -1.
  int requestData();

  std::map<std::string, std::string> values;

 private:
  bool SignOn();

  const Transport transport_;
  const unsigned long address_;
  const std::string mode_;
  const bool serial_;
};

// Every job reads the whole meter. A tag is a data identifier as the meter writes it, such as "1.8.0".
class Iec62056_21_Handler : public ProtocolBase {
 public:
  Iec62056_21_Handler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override;
  std::string GetRequestStr(const std::string& todo) override;

 private:
  bool UsesTcp() const { return !ip_.empty() && port_ > 0; }
  Transport OpenTransport();

  const unsigned long address_;
  const std::string mode_;
  const io::SerialConfig serial_config_;
  const int port_;
  const std::string ip_;
  std::map<std::string, std::string> values_;
};

}  // namespace quorin::protocols
