#pragma once

#include <functional>
#include <string>

#include "quorin/command_message.hpp"
#include "quorin/lifetime.hpp"
#include "quorin/redis/client.hpp"

namespace quorin {

// The responder's end of the command exchange: it hears requests and sends answers.
class CommandListener {
 public:
  using Handler = std::function<void(CommandRequest)>;

  explicit CommandListener(boost::asio::io_context& io) : io_(io), subscriber_(io), publisher_(io) {}

  bool Init() { return publisher_.Start() && subscriber_.Start(); }
  // Why the last Init failed (redis::Client::failure).
  const std::string& failure() const {
    return publisher_.failure().empty() ? subscriber_.failure() : publisher_.failure();
  }

  // Forgets the channels. A request that has not reached its handler yet never will.
  void Stop();

  // The handler is posted for every message, in order; a text that is no record has the status kUnparsable.
  void AddListener(const std::string& channel, Handler handler);
  void ProcessRequest(const std::string& channel, const std::string& text, Handler handler);

  // Publishes on the response's topic followed by "/rin".
  void Send(const CommandResponse& response);

  redis::Client& publisher() { return publisher_; }

 private:
  boost::asio::io_context& io_;
  redis::LocalClient subscriber_;
  redis::LocalClient publisher_;
  Lifetime lifetime_;
};

}  // namespace quorin
