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

  // Answers the commands and raw requests that are still waiting as failed.
  void Stop();

  bool empty() const { return waiting_.empty(); }

  // Carries the oldest entry out, to its end even if the program is told to stop. Does not throw.
  void RunNext();

 private:
  struct Entry {
    protocols::ProtocolBase* handler;
    const Tag* tag;  // null for a raw request
    RedisRecord record;
  };

  void TagCallback(protocols::ProtocolBase& handler, const Tag& tag, RedisRecord record);
  void JobCallback(protocols::ProtocolBase& handler, RedisRecord record);
  bool ExecuteCommand(const Entry& command);
  bool Pulse(const Entry& command, unsigned ms, const char* name);
  void Terminate(const Entry& command, bool ok);
  // A failure's error is the handler's last error unless one is given.
  void Answer(protocols::ProtocolBase& handler, const RedisRecord& request, bool ok, std::string error = "");

  boost::asio::io_context& io_;
  RecordCache& cache_;
  CommandMasterInterface interface_;
  std::deque<Entry> waiting_;
};

}  // namespace quorin::fieldreader
