#pragma once

#include <deque>

#include "quorin/command_master_interface.hpp"
#include "quorin/iec61850-common/signal.hpp"
#include "quorin/iec61850/control_client.hpp"
#include "sequence.hpp"

namespace Iec61850Collector {

namespace stack = Iec61850::stack;

class CommandHandler;

// The commands for one server. Each runs to its end before the next starts, so they reach the server in their order.
class CommandQueue {
 public:
  void Push(CommandHandler& handler, stack::Value value);
  // Answers all of them negatively: a command must never outlive its connection.
  void FailAll();

 private:
  struct Entry {
    CommandHandler* handler;
    stack::Value value;
  };

  void Advance();

  std::deque<Entry> entries_;
  bool running_ = false;  // the first entry is with the server
  bool advancing_ = false;
};

// Passes the records of one command topic to a control object of the server.
class CommandHandler {
 public:
  CommandHandler(quorin::redis::Client& redis, Iec61850::Command command, quorin::CommandMasterInterface& interface,
                 CommandQueue& queue, std::string originator);

  // Never fails: without its control object the handler refuses its commands, and the rest of the client works.
  void Start(stack::Client& connection, Done done);
  void Stop() { control_.reset(); }

  static std::string ControlAddCauseToString(stack::AddCause cause);

 private:
  friend class CommandQueue;

  const std::string& reference() const { return command_.signal.object_reference; }

  void CommandCallback(const quorin::RedisRecord& record);
  std::optional<stack::Value> ControlValue(const quorin::RedisRecord& record) const;
  void Run(const stack::Value& value, std::function<void()> done);
  void OnResult(stack::ControlClient::Result result);
  void HandleCommandTermination(std::optional<stack::AddCause> failure);
  void PublishTermination(bool positive);

  quorin::redis::Client& redis_;
  Iec61850::Command command_;
  CommandQueue& queue_;
  std::string originator_;
  std::optional<stack::ControlClient> control_;
};

}  // namespace Iec61850Collector
