#include "quorin/io/stop.hpp"

#include <boost/asio/post.hpp>
#include <utility>

#include "nested_loop.hpp"

namespace quorin::io {
namespace {

namespace asio = boost::asio;

// What the reads on one event loop share.
class LoopState : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit LoopState(asio::execution_context& context) : service(context) {}

  Uninterruptible* guard = nullptr;  // of the code that is running
  int resumed_reads = 0;

 private:
  void shutdown() override {}
};

LoopState& StateOf(asio::execution_context& context) { return asio::use_service<LoopState>(context); }

}  // namespace

bool StopRequested(asio::io_context& io) { return io.stopped() || StateOf(io).resumed_reads > 0; }

bool IsUninterruptible(asio::io_context& io) { return StateOf(io).guard != nullptr; }

Uninterruptible::Uninterruptible(asio::io_context& io) : io_(io), outer_(std::exchange(StateOf(io).guard, this)) {}

Uninterruptible::~Uninterruptible() {
  StateOf(io_).guard = outer_;
  if (held_back_) asio::post(io_, [error = held_back_] { std::rethrow_exception(error); });
}

NestedLoop::NestedLoop(asio::io_context& io) : io_(io), work_(io.get_executor()) {
  if (io_.stopped()) Resume();
}

NestedLoop::~NestedLoop() {
  if (!resumed_) return;
  --StateOf(io_).resumed_reads;
  io_.stop();
}

void NestedLoop::RunOne() {
  LoopState& state = StateOf(io_);
  Uninterruptible* const guard = std::exchange(state.guard, nullptr);
  try {
    io_.run_one();
  } catch (...) {
    if (guard == nullptr) throw;
    if (!guard->held_back_) guard->held_back_ = std::current_exception();
  }
  state.guard = guard;

  if (!io_.stopped()) return;
  if (guard == nullptr) throw Interrupted();
  Resume();
}

void NestedLoop::Resume() {
  if (!std::exchange(resumed_, true)) ++StateOf(io_).resumed_reads;
  io_.restart();
}

}  // namespace quorin::io
