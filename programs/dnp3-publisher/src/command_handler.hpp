#pragma once

#include "quorin/dnp3-common/signal.hpp"
#include "quorin/redis/client.hpp"

namespace quorinDNP3 {

// Turns a master's controls into records. Success means that the record went out, not that a device obeyed.
class CommandHandler {
 public:
  CommandHandler(const ServedSignals& signals, quorin::redis::Client& redis);

  dnp3::CommandStatus Select(const dnp3::Command& command) const;
  dnp3::CommandStatus Operate(const dnp3::Command& command, dnp3::OperateType type);

 private:
  const Signal* FindCommand(const dnp3::Command& command) const;

  const ServedSignals& signals_;
  quorin::redis::Client& redis_;
};

}  // namespace quorinDNP3
