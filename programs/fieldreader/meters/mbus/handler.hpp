#pragma once

#include "core/protocol_base.hpp"
#include "meters/mbus/readout.hpp"

namespace quorin::protocols {

// Every job reads the meter's whole answer. A tag is the number of a data record, from 0 and across all telegrams.
class MbusHandler : public ProtocolBase {
 public:
  MbusHandler(boost::asio::io_context& io, const Device& device, bool serial);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override;
  std::string GetRequestStr(const std::string& todo) override { return "ID:" + meter_address_ + " JOB:" + todo; }

 private:
  const bool use_serial_;
  const std::string meter_address_;
  const int read_timeout_ms_;
  io::SerialConfig serial_config_;
  std::string ip_;
  int tcp_port_ = 0;
  mbus_data_struct answer_;  // empty after a failed read
};

}  // namespace quorin::protocols
