#pragma once

#include "core/protocol_base.hpp"
#include "inverters/kostal.hpp"

namespace quorin::protocols {

// A job is a list of command numbers, such as "32|33"; a tag is one of them. The values are asked for only while the
// inverter reports a usable status and no error.
class KostalHandler : public ProtocolBase {
 public:
  KostalHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override;
  std::string GetRequestStr(const std::string& todo) override;

 private:
  std::vector<kostal::Command> ParseJob(const std::string& todo);
  void HandleRequest(kostal::Kostal& inverter, const std::string& todo);
  bool IsUsable(kostal::Kostal& inverter) const;

  const int id_;
  const int timeout_ms_;
  const io::SerialConfig serial_config_;
  std::map<kostal::Command, std::optional<double>> values_;
  bool fetched_ = false;
};

}  // namespace quorin::protocols
