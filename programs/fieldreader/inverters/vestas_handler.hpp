#pragma once

#include "core/protocol_base.hpp"
#include "inverters/vestas_codec.hpp"

namespace quorin::protocols {

// A job is the request's payload in hexadecimal; a tag is a decimal offset into the reply's data.
class VestasHandler : public ProtocolBase {
 public:
  VestasHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override { return data_.empty() ? "NA" : log::GetHexStr(data_); }

 private:
  const int timeout_ms_;
  const vestas::Vestas vestas_;
  const io::SerialConfig serial_config_;
  Bytes data_;
};

}  // namespace quorin::protocols
