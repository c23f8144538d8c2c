#pragma once

#include "core/protocol_base.hpp"
#include "meters/dlms/reader.hpp"

namespace quorin::protocols {

// A DLMS/COSEM meter. A tag is "1.0.1.8.0.255" or "1.0.1.8.0.255:2"; every job reads all the tags of the device. The
// line and the association stay open between jobs.
class Dlms_Handler : public ProtocolBase {
 public:
  Dlms_Handler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override;
  std::string GetRequestStr(const std::string& todo) override;

 private:
  bool UsesTcp() const { return !host_.empty() && port_ >= 1; }
  dlms::ReaderOptions ReadOptions() const;
  bool OpenLine();
  bool LoseLine();
  bool OpenTcp();
  bool OpenSerialLine();

  const io::SerialConfig serial_config_;
  const std::string host_;
  const int port_;
  const unsigned serial_number_;
  const unsigned physical_address_;
  const unsigned logical_address_;
  const dlms::ReaderOptions options_;
  ConnectionsTracker tracker_;
  dlms::dlms reader_{tracker_, options_};
  bool tracker_made_ = false;
  bool line_open_ = false;
};

}  // namespace quorin::protocols
