#include "quorin/iec10x/publisher_feed.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <utility>

#include "quorin/log/log.hpp"
#include "quorin/record_cache.hpp"

namespace quorin::publisher {

EventFeed::EventFeed(boost::asio::io_context& io, const Station& station, redis::Client& writer,
                     std::function<void()> on_stored)
    : io_(io), station_(station), writer_(writer), on_stored_(std::move(on_stored)) {
  if (station_.cache_size > 0) {
    commands_.emplace_back("LPUSH").AddArgs(station_.cache_key).args.reserve(kBatchSize + 1);
    commands_.emplace_back("LTRIM").AddArgs(station_.cache_key, 0, station_.cache_size - 1);
  }
}

void EventFeed::Subscribe(redis::Client& subscriber, bool recall) {
  for (const auto& [address, signal] : station_.signals) {
    EventIntake& intake = intakes_.emplace_back(station_, signal);
    try {
      if (recall) intake.Remember(RecordCache(writer_).Get(signal.input_topic, true));
    } catch (const redis::ConnectionError&) {
      throw;
    } catch (const std::exception& error) {
      QLOG_WARN(station_.dialect.log_prefix) << "Cannot read " << signal.input_topic << ": " << error.what();
    }
    subscriber.Subscribe(signal.input_topic, [this, &intake](const std::string& topic, const std::string& text) {
      EventCallback(intake, topic, text);
    });
  }
}

void EventFeed::EventCallback(EventIntake& intake, const std::string& topic, const std::string& text) {
  // The strings of the batch stay, so that once they have grown a record takes no allocation.
  if (batched_ == batch_.size()) batch_.emplace_back();
  std::string& stored = batch_[batched_];
  stored.clear();
  try {
    if (!intake.Convert(text, stored)) return;
  } catch (const std::exception& error) {
    QLOG_WARN(station_.dialect.log_prefix)
        << "Dropping invalid record on " << topic << ": " << text << " (" << error.what() << ")";
    return;
  }
  ++batched_;
  QLOG_DEBUG(station_.dialect.log_prefix) << "Event: " << stored;

  // A batch beyond the room in the list would push out records that a session has had no chance to take.
  if (std::cmp_greater_equal(batched_, std::min<std::int64_t>(room_, kBatchSize))) {
    Flush();
  } else if (batched_ == 1) {
    boost::asio::post(io_, lifetime_.Guard([this] { Flush(); }));
  }
}

void EventFeed::Flush() {
  if (batched_ == 0) return;
  const std::size_t count = std::exchange(batched_, 0);
  const bool listed = station_.cache_size > 0;
  const std::size_t first_publish = listed ? 2 : 0;

  // The commands stay too, each PUBLISH with its strings; those beyond this batch wait aside.
  while (commands_.size() > first_publish + count) {
    spare_.push_back(std::move(commands_.back()));
    commands_.pop_back();
  }
  while (commands_.size() < first_publish + count) {
    if (spare_.empty()) {
      commands_.emplace_back("PUBLISH").AddArgs(station_.cache_key, "");
    } else {
      commands_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
  }
  for (std::size_t index = 0; index < count; ++index) commands_[first_publish + index].args[1] = batch_[index];
  std::vector<std::string>* pushed = listed ? &commands_.front().args : nullptr;
  if (pushed) {
    for (std::size_t index = 0; index < count; ++index) pushed->push_back(std::move(batch_[index]));
  }
  // The texts go back to the batch, whatever the reply.
  const auto give_back = [&] {
    if (!pushed) return;
    for (std::size_t index = 0; index < count; ++index) batch_[index] = std::move((*pushed)[index + 1]);
    pushed->resize(1);
  };

  std::vector<redis::Message> replies;
  try {
    replies = writer_.Pipeline(commands_);
  } catch (...) {
    give_back();
    throw;
  }
  give_back();
  if (listed) room_ = station_.cache_size - replies.front().integer;
  on_stored_();
}

std::vector<std::string> PopEvents(redis::Client& client, const std::string& key, int count) {
  if (count <= 0) return {};
  // RPOP takes a count only from Redis 6.2 on.
  using redis::Command;
  std::vector<redis::Message> replies =
      client.Pipeline({Command("MULTI"), Command("LRANGE").AddArgs(key, -count, -1),
                       Command("LTRIM").AddArgs(key, 0, -count - 1), Command("EXEC")});
  std::vector<redis::Message>& newest_first = replies.back().elements.at(0).elements;
  std::vector<std::string> texts;
  for (auto text = newest_first.rbegin(); text != newest_first.rend(); ++text) texts.push_back(std::move(text->text));
  return texts;
}

}  // namespace quorin::publisher
