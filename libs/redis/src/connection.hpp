#pragma once

#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "quorin/lifetime.hpp"
#include "quorin/process/unique_fd.hpp"
#include "quorin/redis/message.hpp"

namespace quorin::redis {

// How long the server may take to accept a connection or to answer.
inline constexpr std::chrono::seconds kServerTimeout(10);

class Timeout : public ConnectionError {
 public:
  Timeout() : ConnectionError("Server failed to respond") {}
};

// Both throw std::runtime_error, except that ConnectTcp returns no descriptor when every address refuses.
UniqueFd ConnectUnix(const std::string& path);
UniqueFd ConnectTcp(const std::string& host, int port);

// One open socket with everything that is only true of it: bytes not yet sent, replies owed, replies not yet taken.
// Dropping it drops those too, so nothing of a lost connection can reach the next. Failures throw ConnectionError.
class Connection {
 public:
  // Returns true when it took the message, which then is no reply. The views last until it returns.
  using Dispatch = std::function<bool(const PushMessage&)>;

  // `dispatched` is called after each read in which `dispatch` took a message, also when the read then failed.
  Connection(boost::asio::io_context& io, UniqueFd socket, Dispatch dispatch, std::function<void()> dispatched);

  // Sends the encoding of `count` commands.
  void Write(std::string_view bytes, std::size_t count);

  // Routes what has arrived, without waiting.
  void Read();

  // Wait on this socket alone; no other handler runs meanwhile.
  void AwaitFirstReply();
  void AwaitAllReplies();

  // Has the event loop call the handler once when there is something to read.
  void OnReadable(std::function<void()> handler);

  // The replies not yet taken, oldest first. Both take one, and throw std::runtime_error when there is none.
  ReplyParser::Reply TakeOldestReply();
  ReplyParser::Reply TakeNewestReply();
  // The newest `count`, oldest first, to be moved from and then forgotten; the same throw when there are fewer.
  std::span<ReplyParser::Reply> NewestReplies(std::size_t count);
  void ForgetNewestReplies(std::size_t count);

 private:
  using Deadline = std::chrono::steady_clock::time_point;

  void Await(short events, Deadline deadline);
  void AwaitReply();
  void HandleReadData();
  bool Take(const PushMessage& push);
  void ForgetTakenReplies();

  boost::asio::posix::stream_descriptor socket_;
  Dispatch dispatch_;
  std::function<void()> dispatched_;
  bool taken_ = false;
  ReplyParser parser_;
  std::size_t replies_owed_ = 0;
  // From replies_[first_reply_] on; the vector keeps its room between commands.
  std::vector<ReplyParser::Reply> replies_;
  std::size_t first_reply_ = 0;
  Lifetime lifetime_;
};

}  // namespace quorin::redis
