#include "command_timeout.hpp"

#include <boost/asio/io_context.hpp>

namespace quorin::iec104 {

void CommandTimeout::ScheduleTimeout(const publisher::Address& address, iec10x::Asdu command) {
  if (timeout_.count() == 0) return;
  command.cause = iec10x::ACTIVATION_CON;
  command.pn = true;

  std::list<Pending>& commands = pending_[address];
  const auto entry = commands.emplace(commands.end(), io_);
  entry->timer.expires_after(timeout_);
  entry->timer.async_wait(entry->lifetime.Guard([this, &commands, entry, command](const boost::system::error_code&) {
    commands.erase(entry);
    send_(command);
  }));
}

void CommandTimeout::AbortTimeout(const publisher::Address& address) {
  const auto commands = pending_.find(address);
  if (commands != pending_.end() && !commands->second.empty()) commands->second.pop_front();
}

}  // namespace quorin::iec104
