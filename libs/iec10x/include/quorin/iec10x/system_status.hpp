#pragma once

#include <functional>
#include <string>

#include "quorin/redis/client.hpp"

// Follows whether clockmuxd counts the gateway's clock as synchronised.
//
// It listens before it reads the stored status, so that a change in between comes at worst twice, and is never missed.
// Redis answers no GET on a connection that has subscribed, so the status is read through `reader`, a client of the
// same server that the owner keeps for its other commands.
class SystemStatus : public quorin::redis::LocalClient {
 public:
  // The only service there is.
  static constexpr int kTimeSynchronisation = 0;

  // Throws std::runtime_error if Redis cannot be reached.
  SystemStatus(boost::asio::io_context& io, std::string client_name, quorin::redis::Client& reader);

  // Calls back at once with the stored status, and from the event loop with each one that is announced later.
  void ServiceBind(int service, std::function<void(bool)> callback);

  // No service reports a text, so this binds nothing and SignalCallback throws std::bad_function_call.
  void ServiceBind(int, const std::function<void(const std::string&)>&) {}
  void SignalCallback(const std::string& text) { text_callback_(text); }

  void StatusCallback(const std::string& text);

 private:
  quorin::redis::Client& reader_;
  std::function<void(const std::string&)> text_callback_;
  std::function<void(bool)> status_callback_;
};
