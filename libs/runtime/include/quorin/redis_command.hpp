#pragma once

#include <boost/system/error_code.hpp>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "quorin/command_message.hpp"
#include "quorin/lifetime.hpp"
#include "quorin/redis/client.hpp"

namespace quorin {

// The requester's end of the command exchange: it asks on <topic>/rout and waits 3 s for an answer on <topic>/rin.
// Answers carry no identifier. Each goes to the oldest call that waits on its topic, so a late one goes to the next.
class RedisCommand {
 public:
  using Callback = std::function<void(CommandResponse)>;

  explicit RedisCommand(boost::asio::io_context& io) : io_(io), subscriber_(io), publisher_(io) {}

  bool Init() { return publisher_.Start() && subscriber_.Start(); }
  void Stop();

  static CommandRequest CreateRequest(const std::string& topic, const RedisRecord& record = {}) {
    return CommandRequest(topic, record);
  }

  // The callback is posted exactly once, with the answer or the status kTimedOut; also when this call throws.
  void CallAsync(const CommandRequest& request, Callback callback);

  // Runs the event loop until the answer is there. Throws boost::system::system_error when the loop is stopped.
  CommandResponse Call(const CommandRequest& request);

  // An answer on a result channel: it goes to the oldest call that waits there, and is dropped when none does.
  void ProcessResponse(const std::string& channel, const std::string& text);

  // The end of a wait for an answer to a request: unless the wait was cancelled, the oldest call on its topic is
  // answered with kTimedOut.
  void TimeoutResponse(const boost::system::error_code& error, const CommandRequest& request);

 private:
  struct WaitingCall;

  void TimeoutResponse(const std::string& channel, const std::weak_ptr<WaitingCall>& call);
  void Finish(const std::shared_ptr<WaitingCall>& call, const CommandResponse& response);

  boost::asio::io_context& io_;
  redis::LocalClient subscriber_;
  redis::LocalClient publisher_;
  std::map<std::string, std::deque<std::shared_ptr<WaitingCall>>> waiting_;  // by result channel, oldest first
  Lifetime lifetime_;
};

}  // namespace quorin
