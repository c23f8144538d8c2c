#pragma once

#include <functional>
#include <iterator>

#include "quorin/iec61850/client.hpp"

namespace Iec61850Collector {

using Done = std::function<void(bool succeeded)>;

// Starts each item on the connection when the one before has succeeded, and gives up at the first that fails.
template <typename Iterator>
void StartInTurn(Iterator next, Iterator end, quorin::iec61850::Client& connection, Done done) {
  if (next == end) return done(true);
  next->Start(connection, [next, end, &connection, done](bool started) {
    started ? StartInTurn(std::next(next), end, connection, done) : done(false);
  });
}

}  // namespace Iec61850Collector
