/*
 * Gives the Redis tests one event loop with two clients, one to act and one to record the messages
 * it watches, and helpers that run the loop until a condition holds.
 */
#pragma once

#include <gmock/gmock.h>

#include <boost/asio/io_context.hpp>

#include "quorin/log/log.hpp"
#include "quorin/redis/client.hpp"

namespace quorin {

class LoopTest : public testing::Test {
 protected:
  LoopTest() { log::set_output_level(log::kWarning); }

  void RunUntil(const std::function<bool()>& done) {
    while (!done()) {
      // Needed after a stop() or after the loop has run dry, else run_one_for returns 0 at once.
      io.restart();
      if (io.run_one_for(std::chrono::seconds(30)) == 0) throw std::runtime_error("nothing more happens");
    }
  }

  // Collects "<channel> <text>" for every message of the matching channels.
  void Watch(const std::string& pattern) {
    watcher.PSubscribe(pattern,
                       [this](const auto& channel, const auto& text) { seen.push_back(channel + " " + text); });
  }

  std::vector<std::string> TakeSeen(std::size_t count) {
    RunUntil([&] { return seen.size() >= count; });
    return std::exchange(seen, {});
  }

  // Declared first, so that it is destroyed after the clients that use it.
  boost::asio::io_context io;
  redis::LocalClient client{io};
  redis::LocalClient watcher{io};
  std::vector<std::string> seen;
};

}  // namespace quorin
