#pragma once

#include <memory>
#include <utility>

namespace quorin {

// Cancelling a timer or closing a socket does not recall a handler that is already queued. An object that hands
// `this` to the event loop keeps a Lifetime and wraps its handlers with Guard:
//
//   socket_.async_wait(kind, lifetime_.Guard([this](const auto& error) { ... }));
//
// A Timer (timer.hpp) does this by itself.
class Lifetime {
 public:
  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  // The handler, doing nothing once this object has been reset or destroyed.
  template <typename Handler>
  auto Guard(Handler handler) const {
    return [alive = std::weak_ptr(token_), handler = std::move(handler)](auto&&... arguments) mutable {
      if (!alive.expired()) handler(std::forward<decltype(arguments)>(arguments)...);
    };
  }

  // Silences every handler guarded so far.
  void Reset() { token_ = std::make_shared<char>(); }

 private:
  std::shared_ptr<char> token_ = std::make_shared<char>();
};

}  // namespace quorin
