#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "quorin/command_listener.hpp"
#include "quorin/record_cache.hpp"

namespace quorin {

class CommandConfig;

// The device side of the command exchange, in every collector. For a command with a select time it plays
// select-before-operate in front of the device; without one, every record goes to the handler, selects included.
// Echo and termination of a command that reached the handler are the handler's to publish.
class CommandMasterInterface {
 public:
  using Handler = std::function<void(RedisRecord)>;

  explicit CommandMasterInterface(boost::asio::io_context& io)
      : io_(io), listener_(io), cache_(listener_.publisher()) {}

  // Call before Start. The feedback key is the topic of the signal's own value. A channel has one command: the last.
  void RegisterCommand(const std::string& channel, const std::string& feedback_key, Handler handler, int select_ms);

  // Connects and subscribes. False when Redis cannot be reached.
  bool Start();

  // Disconnects. Open selections and commands that have not reached their handler are dropped without an answer.
  void Stop();

  // Announces the record without storing it.
  void Publish(const std::string& key, const RedisRecord& record);

 private:
  void ListenerCallback(CommandConfig& config, const CommandRequest& request);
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
