#pragma once

#include "core/protocol_base.hpp"
#include "inverters/comlynx_codec.hpp"

namespace quorin::protocols {

// A job is "module|parameter|sub-parameter" in hexadecimal; all its tags get that one value.
class ComlynxHandler : public ProtocolBase {
 public:
  ComlynxHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override { return ToText(value_); }

 private:
  const comlynx::Frame::Address address_;
  const io::SerialConfig serial_config_;
  const int timeout_ms_;
  double value_ = 0;
};

}  // namespace quorin::protocols
