#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "quorin/command_listener.hpp"

namespace quorin {

// The control-centre side of the command exchange, in a publisher. It plays select-before-operate itself and
// publishes only the executes that it accepts; a select never reaches Redis.
class CommandSlaveInterface {
 public:
  // Receives every answer: a confirmed select (`cot` 7), an execute that was published, or a refusal (`cotn`).
  using Handler = std::function<void(CommandResponse)>;

  explicit CommandSlaveInterface(boost::asio::io_context& io) : io_(io), listener_(io) {}

  // Accepted commands are published on `key`; answers carry `topic`. A key has one command: the last.
  void RegisterCommand(const std::string& topic, const std::string& key, Handler handler, int select_ms);

  bool Start() { return listener_.Init(); }
  const std::string& failure() const { return listener_.failure(); }  // why Start failed

  // Disconnects. Requests not yet decided are dropped without an answer.
  void Stop();

  // The decision is posted to the event loop.
  void ProcessRequest(const std::string& key, const RedisRecord& record);

  void Publish(const std::string& key, const RedisRecord& record);

  struct CommandConfiguration {
    std::string topic;
    std::string key;
    Handler handler;
    int select_ms;
    std::chrono::steady_clock::time_point window_end;  // the window is open while this lies ahead
    double selected_value = -1.0;
  };

  // Opens the command's select window, or starts it again. Returns 0.
  static int Select(const std::shared_ptr<CommandConfiguration>& config);

  // Decides on one request and posts the answer to the command's handler.
  void EmulateCommand(const std::shared_ptr<CommandConfiguration>& config, const CommandRequest& request);

 private:
  void Forward(const CommandConfiguration& config, CommandResponse& answer);
  static void HandleSelect(const std::shared_ptr<CommandConfiguration>& config, CommandResponse& answer);
  void Execute(CommandConfiguration& config, CommandResponse& answer);

  boost::asio::io_context& io_;
  CommandListener listener_;
  std::map<std::string, std::shared_ptr<CommandConfiguration>> commands_;
  Lifetime lifetime_;
};

}  // namespace quorin
