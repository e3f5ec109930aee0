/*
 * Keeps an open-addressing table of (hash, arena address) pairs whose keys and values live in a
 * MemoryArena that the caller passes to each call. An arena entry is a two-byte key length, the
 * key bytes, then the value, so the value sits at entry + 2 + length. Lookups probe linearly from
 * the hash's start bucket until an empty slot. resize doubles the table and reinserts by stored
 * hash, leaving arena entries in place. The iterator walks occupied buckets in table order.
 */
#include "sarvik/stacker/shared_arena_hashmap.hpp"

#include <bit>

#include "sarvik/common/panic.hpp"

namespace sarvik::stacker {

SharedArenaHashMap::SharedArenaHashMap(std::size_t table_size) {
  // A power of two lets & mask_ act as a modulo: 8 buckets give mask 7, so bucket 7 + 1 wraps to
  // 0.
  common::check(table_size > 0 && std::has_single_bit(table_size), "table_size.is_power_of_two()");
  table_.assign(table_size, KeyValue{});
  mask_ = table_size - 1;
}

std::optional<Addr> SharedArenaHashMap::value_addr_if_key_matches(Addr entry, std::span<const std::uint8_t> key,
                                                                   const MemoryArena& arena) const {
  // Example: an entry at 100 with key "abc" has its length at 100, its key at 102..104 and its
  // value at 105.
  const auto stored_len = arena.read<std::uint16_t>(entry);
  const std::uint8_t* stored_key = arena.slice(entry + 2, stored_len);
  if (fast_short_slice_compare(std::span<const std::uint8_t>(stored_key, stored_len), key)) {
    return entry + 2 + static_cast<Addr>(stored_len);
  }
  return std::nullopt;
}

std::optional<Addr> SharedArenaHashMap::get_value_addr(std::span<const std::uint8_t> key,
                                                       const MemoryArena& arena) const {
  // Over-long keys are hashed and compared by their first kMaxKeyLen bytes only.
  if (key.size() > kMaxKeyLen) key = key.first(kMaxKeyLen);
  const std::uint32_t hash = murmurhash2(key);
  std::size_t bucket = probe_start(hash);
  while (true) {
    const KeyValue& kv = table_[bucket];
    // An empty bucket ends the chain, so this loop needs at least one empty bucket.
    if (kv.is_empty()) return std::nullopt;
    // Stored hashes are compared first so the arena is read only on a match; equal hashes with
    // different keys keep probing.
    if (kv.hash == hash) {
      if (auto addr = value_addr_if_key_matches(kv.key_value_addr, key, arena)) return addr;
    }
    bucket = (bucket + 1) & mask_;
  }
}

void SharedArenaHashMap::resize() {
  // The floor of 8 also covers a table of size 0.
  const std::size_t new_size = std::max<std::size_t>(8, table_.size() * 2);
  std::vector<KeyValue> old = std::move(table_);
  table_.assign(new_size, KeyValue{});
  mask_ = new_size - 1;
  for (const KeyValue& kv : old) {
    if (kv.is_empty()) continue;
    std::size_t bucket = probe_start(kv.hash);
    while (table_[bucket].is_not_empty_ref()) bucket = (bucket + 1) & mask_;
    table_[bucket] = kv;
  }
}

SharedArenaHashMap::Iter::Iter(const SharedArenaHashMap* map, const MemoryArena* arena, std::size_t bucket)
    : map_(map), arena_(arena), bucket_(bucket) {
  skip_empty();
}

void SharedArenaHashMap::Iter::skip_empty() {
  while (bucket_ < map_->table_.size() && map_->table_[bucket_].is_empty()) ++bucket_;
}

SharedArenaHashMap::Iter::value_type SharedArenaHashMap::Iter::operator*() const {
  const Addr entry = map_->table_[bucket_].key_value_addr;
  const auto len = arena_->read<std::uint16_t>(entry);
  return {std::span<const std::uint8_t>(arena_->slice(entry + 2, len), len), entry + 2 + static_cast<Addr>(len)};
}

SharedArenaHashMap::Iter& SharedArenaHashMap::Iter::operator++() {
  ++bucket_;
  skip_empty();
  return *this;
}

bool SharedArenaHashMap::Iter::operator==(std::default_sentinel_t) const {
  return map_ == nullptr || bucket_ >= map_->table_.size();
}

}  // namespace sarvik::stacker
