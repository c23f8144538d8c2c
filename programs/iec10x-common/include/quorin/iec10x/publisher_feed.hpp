#pragma once

#include <deque>
#include <functional>

#include "quorin/iec10x/publisher_events.hpp"
#include "quorin/redis/client.hpp"

namespace quorin::publisher {

// How many records go into or out of an event list in one round trip.
inline constexpr int kBatchSize = 50;

// Fills one station's event list from the topics of its signals. Records that arrive together are stored together.
class EventFeed {
 public:
  // `on_stored` runs after each write to the list.
  EventFeed(boost::asio::io_context& io, const Station& station, redis::Client& writer,
            std::function<void()> on_stored);

  // With `recall`, the newest record in a topic's list counts as the last one received.
  void Subscribe(redis::Client& subscriber, bool recall);

  // Stores what has been received.
  void Flush();

 private:
  void EventCallback(EventIntake& intake, const std::string& topic, const std::string& text);

  boost::asio::io_context& io_;
  const Station& station_;
  redis::Client& writer_;
  std::function<void()> on_stored_;
  std::deque<EventIntake> intakes_;
  std::vector<std::string> batch_;  // the texts to store; the first `batched_` of them
  std::size_t batched_ = 0;
  std::vector<redis::Command> commands_;  // that store them
  std::vector<redis::Command> spare_;     // PUBLISH commands that the last batch did not need
  std::int64_t room_ = 0;                 // in the list, at least
  Lifetime lifetime_;
};

// Takes up to `count` records out of an event list, oldest first.
std::vector<std::string> PopEvents(redis::Client& client, const std::string& key, int count);

}  // namespace quorin::publisher
