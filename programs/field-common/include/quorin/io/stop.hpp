#pragma once

#include <exception>
#include <stdexcept>

namespace boost::asio {
class io_context;
}

// What a stop of the event loop (a daemon's stop signal) means for the reads that run it.
//
// A read that is waiting throws Interrupted. A read that begins on a stopped loop restarts it for its own duration and
// stops it again, so the stop is never lost; code that reads in a loop should ask StopRequested first.
namespace quorin::io {

class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("Interrupted") {}
};

// Like io.stopped(), but also true while a read has restarted the loop for itself.
bool StopRequested(boost::asio::io_context& io);

// While one exists, its owner's reads go on to their answer or their deadline, for an exchange that must not be left
// half done. A stop takes effect after each read, and another handler's exception is posted to the loop at the end.
// The handlers that run inside those reads are not covered.
class Uninterruptible {
 public:
  explicit Uninterruptible(boost::asio::io_context& io);
  Uninterruptible(const Uninterruptible&) = delete;
  Uninterruptible& operator=(const Uninterruptible&) = delete;
  ~Uninterruptible();

 private:
  friend class NestedLoop;

  boost::asio::io_context& io_;
  Uninterruptible* outer_;
  std::exception_ptr held_back_;
};

}  // namespace quorin::io
