#include "quorin/iec10x/publisher_feed.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "quorin/log/log.hpp"
#include "quorin/record_cache.hpp"

namespace quorin::publisher {

EventFeed::EventFeed(boost::asio::io_context& io, const Station& station, redis::Client& writer,
                     std::function<void()> on_stored)
    : io_(io), station_(station), writer_(writer), on_stored_(std::move(on_stored)) {}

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
  try {
    const std::optional<RedisRecord> event = intake.Convert(text);
    if (!event) return;
    batch_.push_back(event->Str());
  } catch (const std::exception& error) {
    QLOG_WARN(station_.dialect.log_prefix)
        << "Dropping invalid record on " << topic << ": " << text << " (" << error.what() << ")";
    return;
  }
  QLOG_DEBUG(station_.dialect.log_prefix) << "Event: " << batch_.back();

  // A batch beyond the room in the list would push out records that a session has had no chance to take.
  if (std::ssize(batch_) >= std::min<std::int64_t>(room_, kBatchSize)) {
    Flush();
  } else if (batch_.size() == 1) {
    boost::asio::post(io_, lifetime_.Guard([this] { Flush(); }));
  }
}

void EventFeed::Flush() {
  if (batch_.empty()) return;
  std::vector<std::string> batch = std::exchange(batch_, {});
  const bool listed = station_.cache_size > 0;

  std::vector<redis::Command> commands;
  commands.reserve(batch.size() + 2);
  if (listed) {
    redis::Command& push = commands.emplace_back("LPUSH").AddArgs(station_.cache_key);
    push.args.insert(push.args.end(), batch.begin(), batch.end());
    commands.emplace_back("LTRIM").AddArgs(station_.cache_key, 0, station_.cache_size - 1);
  }
  for (std::string& text : batch) {
    redis::Command& publish = commands.emplace_back("PUBLISH");
    publish.args.reserve(2);
    publish.args.push_back(station_.cache_key);
    publish.args.push_back(std::move(text));
  }
  const std::vector<redis::Message> replies = writer_.Pipeline(commands);
  if (listed) room_ = station_.cache_size - replies.front().integer;
  // The next batch fills the room that this one had.
  if (batch_.empty()) {
    batch.clear();
    batch_.swap(batch);
  }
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
