#pragma once

#include "core/protocol_base.hpp"
#include "meters/elgama/block.hpp"
#include "meters/elgama/meter.hpp"

namespace quorin::protocols {

// A job is a request code in hexadecimal, such as "0009". A tag such as "9|C" takes one value of its block by position.
class ElgamaHandler : public ProtocolBase {
 public:
  ElgamaHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override;
  std::string GetRequestStr(const std::string& todo) override;

 private:
  const io::SerialConfig serial_config_;
  const int read_timeout_ms_;
  const int meter_id_;
  const int meter_model_;
  const bool use_time_;
  elgama::IEC_62056_Meter_Parameters coefficients_;
  bool coefficients_read_ = false;
  elgama::Readings readings_;                            // empty after a failed job
  elgama::Unasked unasked_ = elgama::Unasked::kNothing;  // what the meter line may still bring
};

}  // namespace quorin::protocols
