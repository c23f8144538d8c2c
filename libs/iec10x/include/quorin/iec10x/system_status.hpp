#pragma once

#include <functional>
#include <string>

#include "quorin/redis/client.hpp"

// Follows whether clockmuxd counts the gateway's clock as synchronised.
class SystemStatus : public quorin::redis::LocalClient {
 public:
  // The only service there is.
  static constexpr int kTimeSynchronisation = 0;

  // Throws std::runtime_error if Redis cannot be reached.
  SystemStatus(boost::asio::io_context& io, std::string client_name);

  // Calls back at once with the stored status, and from the event loop with each one that is announced later.
  void ServiceBind(int service, std::function<void(bool)> callback);

  // No service reports a text, so this binds nothing and SignalCallback throws std::bad_function_call.
  void ServiceBind(int, const std::function<void(const std::string&)>&) {}
  void SignalCallback(const std::string& text) { text_callback_(text); }

  void StatusCallback(const std::string& text);

 private:
  std::function<void(const std::string&)> text_callback_;
  std::function<void(bool)> status_callback_;
};
