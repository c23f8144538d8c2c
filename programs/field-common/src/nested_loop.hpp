#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace quorin::io {

// Runs the event loop for one read, by the rules of stop.hpp.
class NestedLoop {
 public:
  explicit NestedLoop(boost::asio::io_context& io);
  ~NestedLoop();

  void RunOne();

 private:
  void Resume();

  boost::asio::io_context& io_;
  // Without it the loop would also stop for lack of work, which could not be told from a request to stop.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  bool resumed_ = false;
};

// Whether the running code holds an Uninterruptible.
bool IsUninterruptible(boost::asio::io_context& io);

}  // namespace quorin::io
