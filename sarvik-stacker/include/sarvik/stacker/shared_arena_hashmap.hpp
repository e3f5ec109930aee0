#pragma once
// `SharedArenaHashMap`: an open-addressing hash map from byte-string keys to
// fixed-size values whose entries live in a `MemoryArena` supplied by the
// caller. Entry layout in the arena: key length (u16 LE), key bytes, value
// (unaligned). Buckets hold {arena address, hash}; linear probing from
// bucket (hash + 1) & mask; the table doubles before it is half full.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "sarvik/stacker/fastcmp.hpp"
#include "sarvik/stacker/memory_arena.hpp"
#include "sarvik/stacker/murmurhash2.hpp"

namespace sarvik::stacker {

/// Keys are stored with a u16 length: longer keys are cut to this many bytes,
/// the same way on insert and on lookup (callers skip such keys with a warning).
inline constexpr std::size_t kMaxKeyLen = 65'535;

/// One bucket: the entry's arena address (null = empty) and the key's hash.
struct KeyValue {
  Addr key_value_addr = kNullAddr;
  std::uint32_t hash = 0;

  [[nodiscard]] bool is_empty() const { return key_value_addr == kNullAddr; }
  [[nodiscard]] bool is_not_empty_ref() const { return key_value_addr != kNullAddr; }
};
static_assert(sizeof(KeyValue) == 8);

/// The map. Values are trivially copyable records chosen by the user.
class SharedArenaHashMap {
 public:
  /// 4 empty buckets.
  SharedArenaHashMap() : SharedArenaHashMap(4) {}
  /// `table_size` empty buckets (a power of two, at least 1).
  explicit SharedArenaHashMap(std::size_t table_size);

  [[nodiscard]] std::size_t len() const { return len_; }
  [[nodiscard]] bool is_empty() const { return len_ == 0; }
  [[nodiscard]] std::size_t num_buckets() const { return table_.size(); }
  /// 8 bytes per bucket.
  [[nodiscard]] std::size_t mem_usage() const { return table_.size() * sizeof(KeyValue); }

  /// A copy of the value stored for `key` (cut to 65,535 bytes), none when absent.
  template <class V>
  [[nodiscard]] std::optional<V> get(std::span<const std::uint8_t> key, const MemoryArena& arena) const {
    static_assert(std::is_trivially_copyable_v<V>);
    const auto addr = get_value_addr(key, arena);
    if (!addr) return std::nullopt;
    return arena.read<V>(*addr);
  }
  /// The arena address of the value stored for `key`, none when absent.
  [[nodiscard]] std::optional<Addr> get_value_addr(std::span<const std::uint8_t> key, const MemoryArena& arena) const;

  /// Finds `key` (cut to 65,535 bytes); calls `update(std::optional<V>)` with
  /// the stored value, or none for a new key, and stores the V it returns.
  /// Returns the arena address of the entry's value.
  template <class V, class F>
  Addr mutate_or_create(std::span<const std::uint8_t> key, MemoryArena& arena, F&& update) {
    static_assert(std::is_trivially_copyable_v<V>);
    if (key.size() > kMaxKeyLen) key = key.first(kMaxKeyLen);
    if (len_ * 2 >= table_.size()) resize();
    const std::uint32_t hash = murmurhash2(key);
    std::size_t bucket = probe_start(hash);
    while (true) {
      KeyValue& kv = table_[bucket];
      if (kv.is_empty()) {
        const V value = update(std::optional<V>{});
        const Addr entry = arena.allocate(2 + key.size() + sizeof(V));
        std::uint8_t* dst = arena.slice_mut(entry, 2 + key.size() + sizeof(V));
        const auto key_len = static_cast<std::uint16_t>(key.size());
        std::memcpy(dst, &key_len, 2);
        if (!key.empty()) std::memcpy(dst + 2, key.data(), key.size());
        std::memcpy(dst + 2 + key.size(), &value, sizeof(V));
        kv = KeyValue{entry, hash};
        ++len_;
        return entry + 2 + static_cast<Addr>(key.size());
      }
      if (kv.hash == hash) {
        if (auto value_addr = value_addr_if_key_matches(kv.key_value_addr, key, arena)) {
          const V current = arena.read<V>(*value_addr);
          const V value = update(std::optional<V>{current});
          arena.write_at(*value_addr, value);
          return *value_addr;
        }
      }
      bucket = (bucket + 1) & mask_;
    }
  }

  /// Doubles the table (to at least 8 buckets) and places every entry again by its stored hash.
  void resize();

  /// Iteration over occupied buckets in table order: (key bytes, value address).
  class Iter {
   public:
    using value_type = std::pair<std::span<const std::uint8_t>, Addr>;
    using difference_type = std::ptrdiff_t;
    Iter() = default;
    Iter(const SharedArenaHashMap* map, const MemoryArena* arena, std::size_t bucket);
    [[nodiscard]] value_type operator*() const;
    Iter& operator++();
    void operator++(int) { ++*this; }
    [[nodiscard]] bool operator==(std::default_sentinel_t) const;

   private:
    void skip_empty();
    const SharedArenaHashMap* map_ = nullptr;
    const MemoryArena* arena_ = nullptr;
    std::size_t bucket_ = 0;
  };
  struct IterRange {
    Iter first;
    [[nodiscard]] Iter begin() const { return first; }
    [[nodiscard]] std::default_sentinel_t end() const { return {}; }
  };
  /// Entries in table order (not insertion order).
  [[nodiscard]] IterRange iter(const MemoryArena& arena) const { return IterRange{Iter(this, &arena, 0)}; }

 private:
  [[nodiscard]] std::size_t probe_start(std::uint32_t hash) const { return (static_cast<std::size_t>(hash) + 1) & mask_; }
  [[nodiscard]] std::optional<Addr> value_addr_if_key_matches(Addr entry, std::span<const std::uint8_t> key,
                                                              const MemoryArena& arena) const;

  std::vector<KeyValue> table_;
  std::size_t mask_;
  std::size_t len_ = 0;
};

}  // namespace sarvik::stacker
