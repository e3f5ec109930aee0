#pragma once
// `ExpUnrolledLinkedList`: an append-only byte list inside a `MemoryArena`
// whose blocks grow exponentially. Block k (numbered from 3) holds
// 2^min(k, 15) bytes (8, 16, ..., 16,384, then 32,768) and is followed by a
// u32 with the address of the next block.

#include <cstdint>
#include <span>
#include <vector>

#include "sarvik/stacker/memory_arena.hpp"

namespace sarvik::stacker {

/// The list's four fields, stored inside the caller's own records (12 bytes,
/// trivially copyable). New lists are {null, null, 0, 2}.
struct ExpUnrolledLinkedList {
  Addr head = kNullAddr;           ///< first block; null while empty
  Addr tail = kNullAddr;           ///< where the next byte goes
  std::uint16_t remaining_cap = 0; ///< bytes still free in the current block
  std::uint16_t num_blocks = 2;    ///< number of the current block

  /// Appends every byte of the list, in order, to `output`.
  void read_to_end(const MemoryArena& arena, std::vector<std::uint8_t>& output) const;
};
static_assert(sizeof(ExpUnrolledLinkedList) == 12);

/// A list together with the arena it lives in, for appending.
class ExpUnrolledLinkedListWriter {
 public:
  ExpUnrolledLinkedListWriter(ExpUnrolledLinkedList& list, MemoryArena& arena) : list_(list), arena_(arena) {}

  /// Appends `bytes`, opening blocks as needed.
  void extend_from_slice(std::span<const std::uint8_t> bytes);
  /// Appends `value` as a VInt (1 to 5 bytes).
  void write_u32_vint(std::uint32_t value);

 private:
  ExpUnrolledLinkedList& list_;
  MemoryArena& arena_;
};

}  // namespace sarvik::stacker
