#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "quorin/command_listener.hpp"
#include "quorin/record_cache.hpp"
#include "quorin/select_logic.hpp"

namespace quorin {

// One command of the device-side interface, with the select window of its signal.
class CommandConfig : public SelectLogic<double> {
 public:
  using Handler = std::function<void(RedisRecord)>;

  CommandConfig(boost::asio::io_context& io, RecordCache& cache) : SelectLogic(io), cache_(cache) {}

  // The newest value under the feedback key, read afresh; NaN when there is none.
  std::optional<double> GetFeedbackValue() override;

  std::string channel;
  std::string feedback_key;
  Handler handler;
  int select_ms = 0;  // 0: every record goes to the handler

 private:
  RecordCache& cache_;
};

// The device side of the command exchange, in every collector. For a command with a select time it plays
// select-before-operate in front of the device; without one, every record goes to the handler, selects included.
// Echo and termination of a command that reached the handler are the handler's to publish.
class CommandMasterInterface {
 public:
  using Handler = CommandConfig::Handler;

  explicit CommandMasterInterface(boost::asio::io_context& io)
      : io_(io), listener_(io), cache_(listener_.publisher()) {}

  // Call before Start. The feedback key is the topic of the signal's own value. A channel has one command: the last.
  void RegisterCommand(const std::string& channel, const std::string& feedback_key, Handler handler, int select_ms);

  // Connects and subscribes. False when Redis cannot be reached.
  bool Start();
  const std::string& failure() const { return listener_.failure(); }  // why Start failed

  // Disconnects. Open selections and commands that have not reached their handler are dropped without an answer.
  void Stop();

  // Announces the record without storing it.
  void Publish(const std::string& key, const RedisRecord& record);

  // Handles one request for the command: what Start subscribes each command's channel with.
  void ListenerCallback(const std::shared_ptr<CommandConfig>& command, const CommandRequest& request);

 private:
  void HandleSelect(CommandConfig& config, const CommandRequest& request);
  void HandleExecute(CommandConfig& config, const CommandRequest& request);
  void PublishExpiry(const std::string& feedback_key, RedisRecord select);
  void PostHandler(const CommandConfig& config, const RedisRecord& record);

  boost::asio::io_context& io_;
  CommandListener listener_;
  RecordCache cache_;
  std::map<std::string, std::shared_ptr<CommandConfig>> commands_;
  Lifetime lifetime_;
};

}  // namespace quorin
