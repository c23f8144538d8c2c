#pragma once

#include <list>

#include "quorin/iec61850-common/signal.hpp"
#include "quorin/iec61850-common/timer.hpp"
#include "quorin/redis_command.hpp"
#include "server_config.hpp"

namespace Iec61850Publisher {

// Carries the operates of one server's clients to the daemons that own the devices, and their terminations back.
class Controls {
 public:
  Controls(boost::asio::io_context& io, const ServerConfig& config, stack::Server& server)
      : io_(io), config_(config), server_(server) {}

  void Add(Iec61850::Command command) { entries_.emplace_back(io_, std::move(command)); }

  bool Connect() { return requester_.Init(); }
  void Subscribe(quorin::redis::Client& subscriber);
  void Stop();

  bool CommandCheckCallback(const stack::Variable& object);
  stack::ServerListener::Outcome CommandHandlerCallback(const stack::Variable& object,
                                                        const stack::ControlRequest& request);

 private:
  struct Entry {
    Entry(boost::asio::io_context& io, Iec61850::Command configured) : command(std::move(configured)), timer(io) {}

    Iec61850::Command command;
    Iec61850::Timer timer;
    bool waiting = false;        // for the termination of an operate with enhanced security
    std::uint64_t operates = 0;  // tells a late answer to an earlier operate from the present one's
  };

  Entry* Find(const stack::Variable& object);
  void Send(Entry& entry, const quorin::RedisRecord& record);
  void CommandInterfaceCallback(Entry& entry, std::uint64_t operate, const quorin::CommandResponse& response);
  void CommandCallback(Entry& entry, const std::string& message);
  void Finish(Entry& entry, std::optional<stack::AddCause> failure);

  boost::asio::io_context& io_;
  const ServerConfig& config_;
  stack::Server& server_;
  quorin::RedisCommand requester_{io_};
  std::list<Entry> entries_;
  quorin::Lifetime lifetime_;
};

}  // namespace Iec61850Publisher
