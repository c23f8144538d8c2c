#pragma once

#include "core/protocol_base.hpp"
#include "inverters/powerone_codec.hpp"

namespace quorin::protocols {

// A job is the request in hexadecimal, such as "0C|03|{{SERIAL}}"; a tag is a decimal offset into the reply.
class PoweroneHandler : public ProtocolBase {
 public:
  PoweroneHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override { return field::JoinHex(reply_, "|"); }

 private:
  TagResult ReadTag(const Tag& tag) const;

  const io::SerialConfig serial_config_;
  const int timeout_ms_;
  const std::string serial_number_;
  const powerone::Formulas& formulas_;
  Bytes reply_;
};

}  // namespace quorin::protocols
