#pragma once

#include "core/protocol_base.hpp"

namespace quorin::protocols {

// Every job downloads the inverter's web page; a tag is the label of a row in its table.
class SolplusHandler : public ProtocolBase {
 public:
  SolplusHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override { return page_.empty() ? "NA" : page_; }

 private:
  const std::string url_;
  const int timeout_ms_;
  std::string page_;
};

}  // namespace quorin::protocols
