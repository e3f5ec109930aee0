#pragma once
// `ArenaHashMap`: a `SharedArenaHashMap` with a `MemoryArena` of its own (the
// segment writer's term table).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "sarvik/stacker/memory_arena.hpp"
#include "sarvik/stacker/shared_arena_hashmap.hpp"

namespace sarvik::stacker {

class ArenaHashMap {
 public:
  /// Capacity 4.
  ArenaHashMap() : ArenaHashMap(4) {}
  /// The largest power of two not above `n` buckets and an arena of one page.
  /// `n` == 0 stops the process with "assertion failed: n > 0".
  [[nodiscard]] static ArenaHashMap with_capacity(std::size_t n) { return ArenaHashMap(n); }

  [[nodiscard]] std::size_t len() const { return map_.len(); }
  [[nodiscard]] bool is_empty() const { return map_.is_empty(); }
  [[nodiscard]] std::size_t num_buckets() const { return map_.num_buckets(); }
  /// Buckets x 8 + pages x 1 MiB.
  [[nodiscard]] std::size_t mem_usage() const { return map_.mem_usage() + arena_.mem_usage(); }

  template <class V>
  [[nodiscard]] std::optional<V> get(std::span<const std::uint8_t> key) const {
    return map_.get<V>(key, arena_);
  }
  [[nodiscard]] std::optional<Addr> get_value_addr(std::span<const std::uint8_t> key) const {
    return map_.get_value_addr(key, arena_);
  }
  template <class V, class F>
  Addr mutate_or_create(std::span<const std::uint8_t> key, F&& update) {
    return map_.mutate_or_create<V>(key, arena_, std::forward<F>(update));
  }
  [[nodiscard]] SharedArenaHashMap::IterRange iter() const { return map_.iter(arena_); }

  [[nodiscard]] MemoryArena& memory_arena() { return arena_; }
  [[nodiscard]] const MemoryArena& memory_arena() const { return arena_; }

 private:
  explicit ArenaHashMap(std::size_t n);
  SharedArenaHashMap map_;
  MemoryArena arena_;
};

}  // namespace sarvik::stacker
