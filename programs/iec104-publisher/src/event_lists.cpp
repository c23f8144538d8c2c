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

bool EventLists::ScanStep() {
  cursor_ = client_.key.FindStep(cursor_, PrefixPattern(station_.cache_key), scanned_);
  if (cursor_ != "0") return false;

  std::sort(scanned_.begin(), scanned_.end());
  scanned_.erase(std::unique(scanned_.begin(), scanned_.end()), scanned_.end());
  std::vector<std::string> found;
  std::vector<redis::Command> types;
  for (std::string& key : std::exchange(scanned_, {})) {
    if (key == station_.cache_key || BelongsToAnotherStation(key)) continue;
    types.emplace_back("TYPE").args.push_back(key);
    found.push_back(std::move(key));
  }
  const std::vector<redis::Message> replies = client_.Pipeline(types);
  keys_ = {station_.cache_key};
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (replies[i].text == "list") keys_.push_back(std::move(found[i]));
  }
  return true;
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
