#pragma once

#include "core/protocol_base.hpp"
#include "quorin/redis/client.hpp"

namespace quorin::protocols {

// Publishes another program's data point again. A job names its list; each tag gets the newest record as it is.
class RedisHandler : public ProtocolBase {
 public:
  RedisHandler(boost::asio::io_context& io, const Device& device);

  bool FetchData(const std::string& todo) override;
  TagResult FetchTag(const Tag& tag) override { return {RedisRecord::Parse(record_text_), &tag}; }
  std::string GetResultStr() override { return record_text_; }

 private:
  redis::LocalClient client_;
  const std::string prefix_;
  std::string record_text_;
};

}  // namespace quorin::protocols
