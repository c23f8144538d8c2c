#pragma once

#include <deque>

#include "core/protocol_base.hpp"
#include "quorin/command_master_interface.hpp"

namespace quorin::fieldreader {

// The commands and raw requests for the devices of one port. They can arrive in the middle of a job, so they wait
// here until the port's scheduler has the line free.
class CommandQueue {
 public:
  // The cache is where a pulse finds its tag's present value.
  CommandQueue(boost::asio::io_context& io, RecordCache& cache) : io_(io), cache_(cache), interface_(io) {}

  void Register(protocols::ProtocolBase& handler);

  // Throws when Redis cannot be reached.
  void Start();

  // Tries the off writes that wait once more, answers the commands and raw requests that are still waiting as
  // failed, and tells of each output that stays on.
  void Stop();

  bool empty() const { return waiting_.empty(); }

  // Carries the oldest entry out, to its end even if the program is told to stop. Does not throw.
  void RunNext();

  // Sends each off write of a pulse that its device has not answered yet, once. Until the device answers one, its
  // output may be on, however long that takes. Does not throw.
  void RetryOffWrites();

 private:
  struct Entry {
    protocols::ProtocolBase* handler;
    const Tag* tag;  // null for a raw request
    RedisRecord record;
  };

  // The pulse's command, and whether its result is still to be given: it is, when the on write was confirmed.
  struct OffWrite {
    Entry command;
    protocols::TagResult off;
    bool owes_result;
  };

  void TagCallback(protocols::ProtocolBase& handler, const Tag& tag, RedisRecord record);
  void JobCallback(protocols::ProtocolBase& handler, RedisRecord record);
  bool ExecuteCommand(const Entry& command);
  bool Pulse(const Entry& command, unsigned ms, const char* name);
  bool WaitsForOffWrite(const Tag& tag) const;
  // True when the device has answered it, one way or the other.
  bool TryOffWrite(const OffWrite& write, bool last_try);
  void Terminate(const Entry& command, bool ok);
  // A failure's error is the handler's last error unless one is given.
  void Answer(protocols::ProtocolBase& handler, const RedisRecord& request, bool ok, std::string error = "");

  boost::asio::io_context& io_;
  RecordCache& cache_;
  CommandMasterInterface interface_;
  std::deque<Entry> waiting_;
  std::deque<OffWrite> off_writes_;
  bool pulse_left_off_ = false;  // by the command under way
};

}  // namespace quorin::fieldreader
