#pragma once

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quorin {

// A map that is filled once, when the configuration is read, and only read after: its entries sorted in one vector.
// A look-up is a binary search, an entry needs no node of its own, and a reference to one stays valid for the
// table's life. It iterates and finds like a std::map.
template <typename Key, typename Value>
class SortedTable {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  SortedTable() = default;

  // Of two entries with one key, the first is kept.
  explicit SortedTable(std::vector<value_type> entries) : entries_(std::move(entries)) {
    SortInPlace();
    const auto same_key = [](const value_type& a, const value_type& b) { return a.first == b.first; };
    entries_.erase(std::unique(entries_.begin(), entries_.end(), same_key), entries_.end());
    // A copy for a few left out would cost more at start than it gives back.
    if (entries_.capacity() - entries_.size() > entries_.size() / 4) entries_.shrink_to_fit();
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const_iterator lower_bound(const Key& key) const {
    return std::partition_point(begin(), end(), [&key](const value_type& entry) { return entry.first < key; });
  }
  const_iterator upper_bound(const Key& key) const {
    return std::partition_point(begin(), end(), [&key](const value_type& entry) { return !(key < entry.first); });
  }
  const_iterator find(const Key& key) const {
    const auto found = lower_bound(key);
    return found != end() && found->first == key ? found : end();
  }
  std::size_t count(const Key& key) const { return find(key) != end() ? 1 : 0; }

  // Both throw std::out_of_range for a key that has no entry.
  const Value& at(const Key& key) const {
    const auto found = find(key);
    if (found == end()) throw std::out_of_range("no entry of that key");
    return found->second;
  }
  Value& at(const Key& key) { return const_cast<Value&>(std::as_const(*this).at(key)); }

 private:
  // A stable sort of the entries themselves would want a buffer of half of them while the configuration is still
  // read. The order is found on their places instead, and the entries are then moved along its cycles.
  void SortInPlace() {
    const auto by_key = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    if (std::is_sorted(entries_.begin(), entries_.end(), by_key)) return;
    std::vector<std::size_t> order(entries_.size());
    for (std::size_t place = 0; place < order.size(); ++place) order[place] = place;
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return entries_[a].first < entries_[b].first; });
    // order[place] is where the entry for the place is now.
    for (std::size_t start = 0; start < order.size(); ++start) {
      if (order[start] == start) continue;
      value_type first = std::move(entries_[start]);
      std::size_t place = start;
      while (order[place] != start) {
        const std::size_t from = order[place];
        entries_[place] = std::move(entries_[from]);
        order[place] = place;
        place = from;
      }
      entries_[place] = std::move(first);
      order[place] = place;
    }
  }

  std::vector<value_type> entries_;
};

}  // namespace quorin
