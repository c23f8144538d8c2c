#pragma once

#include "core/protocol_base.hpp"
#include "inverters/terminal.hpp"

namespace quorin::protocols {

// A job is the code of the command character in hexadecimal, with "!" behind it to take the reply unchecked, or "#"
// for the digit in the option SUBID. A tag is the number of a field, from 1.
class KacoHandler : public ProtocolBase {
 public:
  KacoHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override;
  std::string GetResultStr() override;
  std::string GetRequestStr(const std::string& todo) override;

 private:
  bool ParseJob(const std::string& todo);
  std::optional<std::string> Communicate(Terminal& line) const;
  bool IsGenuine(const std::string& reply) const;

  const int id_;
  const std::chrono::microseconds timeout_;
  const std::string path_;
  const int sub_id_;
  const bool ext_device_;

  std::uint8_t command_ = 0;
  bool checked_ = true;
  std::string reply_;
};

}  // namespace quorin::protocols
