#pragma once
// A least-recently-used cache of at most a fixed number of entries. Not
// synchronised: a cache shared between threads sits behind the owner's mutex.

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace sarvik::common {

/// Maps keys to values, keeping at most `capacity` entries: inserting into a
/// full cache evicts the entry used least recently. `get` and `put` count as
/// uses. A cache of capacity 0 keeps nothing.
template <class K, class V, class Hash = std::hash<K>>
class LruCache {
 public:
  /// An empty cache; nothing is allocated up front, whatever the capacity.
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

  /// A copy of the value under `key`, which becomes the most recently used
  /// entry; none when absent.
  [[nodiscard]] std::optional<V> get(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->second;
  }

  /// Whether `key` is present, without counting as a use.
  [[nodiscard]] bool contains(const K& key) const { return index_.contains(key); }

  /// Stores `value` under `key` as the most recently used entry, replacing a
  /// value already there; evicts the least recently used entry when full.
  void put(K key, V value) {
    if (capacity_ == 0) return;
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->second = std::move(value);
      entries_.splice(entries_.begin(), entries_, it->second);
      return;
    }
    if (entries_.size() == capacity_) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
    entries_.emplace_front(std::move(key), std::move(value));
    index_.emplace(entries_.front().first, entries_.begin());
  }

  [[nodiscard]] std::size_t len() const { return entries_.size(); }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

 private:
  using Entries = std::list<std::pair<K, V>>;

  std::size_t capacity_;
  // Most recently used first.
  Entries entries_;
  std::unordered_map<K, typename Entries::iterator, Hash> index_;
};

}  // namespace sarvik::common
