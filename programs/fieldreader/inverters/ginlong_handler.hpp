#pragma once

#include "core/protocol_base.hpp"

namespace quorin::protocols {

// Every job reads the inverter's one data block; a tag is "A1|offset|count" in hexadecimal.
class GinlongHandler : public ProtocolBase {
 public:
  GinlongHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override { return block_.empty() ? "NA" : std::string(AsText(block_)); }
  std::string GetRequestStr(const std::string& todo) override;

 private:
  const int id_;
  const int baudrate_;
  const std::chrono::microseconds timeout_;
  const std::string path_;
  Bytes block_;
};

}  // namespace quorin::protocols
