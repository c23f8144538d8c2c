#pragma once

#include "core/protocol_base.hpp"
#include "inverters/windlog_codec.hpp"

namespace quorin::protocols {

// A job is "DATA", whose tags name the logger's columns, or "VOLTAGE", whose tags get its supply voltage.
class WindlogHandler : public ProtocolBase {
 public:
  WindlogHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override { return fetched_ ? data_->values_str() : "NA"; }

 private:
  bool Fetch(const std::string& todo);

  const int timeout_ms_;
  const io::SerialConfig serial_config_;
  std::optional<windlog::WindlogData> data_;  // there once the logger is configured
  double voltage_ = 0;
  bool fetched_ = false;
};

}  // namespace quorin::protocols
