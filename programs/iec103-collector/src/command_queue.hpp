#pragma once

#include <deque>

#include "master_tasks.hpp"
#include "quorin/command_listener.hpp"
#include "quorin/iec10x/collector_store.hpp"
#include "quorin/iec10x/collector_timer.hpp"
#include "station_config.hpp"

namespace quorin::iec103 {

// A station's commands from their arrival in Redis until they are sent. The protocol has no select before operate, so
// that is played here.
class CommandQueue {
 public:
  CommandQueue(boost::asio::io_context& io, const StationConfig& config, iec10x::StationStore& store)
      : io_(io), config_(config), store_(store), listener_(io) {}

  // False when Redis cannot be reached.
  bool Start();
  void Stop() { listener_.Stop(); }

  bool empty() const { return pending_.empty(); }

  // Confirms the oldest command and makes it the last command.
  GeneralCommand Take();
  const RedisRecord& last_command() const { return last_.record; }

  void NackLastCommand() { Nack(last_); }
  void NackPendingCommands();

  // Without a word to those who made them.
  void EndSelections() { selections_.clear(); }

 private:
  struct CommandData {
    const ::iec10x::Signal* signal = nullptr;
    RedisRecord record;
  };

  struct Selection {
    explicit Selection(boost::asio::io_context& io) : timer(io) {}
    bool active() const { return timer.armed(); }

    iec10x::CollectorTimer timer;
    double value = 0;
  };

  void RequestCallback(const SignalKey& key, const CommandRequest& request, const ::iec10x::Signal& signal);
  void Execute(Selection& selection, const CommandData& request);
  void Select(Selection& selection, const CommandData& request);
  void ExpireSelection(CommandData select);
  void Nack(CommandData command);

  boost::asio::io_context& io_;
  const StationConfig& config_;
  iec10x::StationStore& store_;
  CommandListener listener_;
  std::deque<CommandData> pending_;
  CommandData last_;
  std::map<SignalKey, Selection> selections_;
};

}  // namespace quorin::iec103
