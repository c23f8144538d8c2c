#include "event_lists.hpp"

#include <algorithm>
#include <iterator>

#include "quorin/iec10x/publisher_feed.hpp"
#include "quorin/log/log.hpp"

namespace quorin::iec104 {
namespace {

std::string PrefixPattern(const std::string& prefix) {
  std::string pattern;
  for (const char c : prefix) {
    if (std::string_view("*?[]\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + '*';
}

}  // namespace

void EventLists::Scan() {
  keys_ = {station_.cache_key};
  for (std::string& key : client_.key.Find(PrefixPattern(station_.cache_key))) {
    if (key == station_.cache_key || BelongsToAnotherStation(key)) continue;
    if (client_.Exec("TYPE", key).text == "list") keys_.push_back(std::move(key));
  }
}

bool EventLists::BelongsToAnotherStation(const std::string& key) const {
  return std::any_of(config_.stations.begin(), config_.stations.end(), [&](const ClientConfig& other) {
    return other.cache_key.size() > station_.cache_key.size() && key.starts_with(other.cache_key);
  });
}

std::vector<std::string> EventLists::Pop(int limit) {
  std::vector<std::string> texts;
  drained_ = true;
  for (const std::string& key : keys_) {
    const int count = std::min(publisher::kBatchSize, limit - static_cast<int>(texts.size()));
    try {
      std::vector<std::string> batch = publisher::PopEvents(client_, key, count);
      if (std::ssize(batch) == count) drained_ = false;
      texts.insert(texts.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    } catch (const redis::ReplyError& error) {
      QLOG_DEBUG(kLog) << key << ": " << error.what();  // it is no list any more
    }
  }
  return texts;
}

}  // namespace quorin::iec104
