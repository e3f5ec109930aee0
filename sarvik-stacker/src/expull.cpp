/*
 * Appends bytes to a list of chained arena blocks and reads them back in order. The writer fills
 * the current block. When that block is full, it allocates the next, larger block with room for a
 * trailing u32 address, links it from the old tail and carries on. read_to_end walks the same
 * chain, using the block sizes that num_blocks implies.
 */
#include "sarvik/stacker/expull.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "sarvik/common/vint.hpp"

namespace sarvik::stacker {

namespace {

// Blocks double from 8 bytes (block 3) up to 32 KiB (block 15 and later).
constexpr std::uint32_t block_capacity(std::uint32_t block_num) {
  return std::uint32_t{1} << std::min<std::uint32_t>(block_num, 15);
}

}  // namespace

void ExpUnrolledLinkedListWriter::extend_from_slice(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // A new list also has remaining_cap 0, so its first append opens block 3 (8 bytes), since
    // num_blocks starts at 2.
    if (list_.remaining_cap == 0) {
      list_.num_blocks += 1;
      const std::uint32_t size = block_capacity(list_.num_blocks);
      const Addr addr = arena_.allocate(size + sizeof(Addr));
      if (list_.head == kNullAddr) {
        list_.head = addr;
      } else {
        // A full block's tail points just past its data, at its trailing address slot, so this
        // links the new block.
        arena_.write_at<Addr>(list_.tail, addr);
      }
      list_.tail = addr;
      list_.remaining_cap = static_cast<std::uint16_t>(size);
    }
    const std::size_t n = std::min<std::size_t>(list_.remaining_cap, bytes.size());
    std::memcpy(arena_.slice_mut(list_.tail, n), bytes.data(), n);
    list_.tail += static_cast<Addr>(n);
    list_.remaining_cap = static_cast<std::uint16_t>(list_.remaining_cap - n);
    bytes = bytes.subspan(n);
  }
}

void ExpUnrolledLinkedListWriter::write_u32_vint(std::uint32_t value) {
  std::array<std::uint8_t, common::kMaxVIntLen> buf;
  const std::size_t n = common::VInt::serialize_into(value, buf);
  extend_from_slice(std::span<const std::uint8_t>(buf.data(), n));
}

void ExpUnrolledLinkedList::read_to_end(const MemoryArena& arena, std::vector<std::uint8_t>& output) const {
  if (head == kNullAddr) return;
  Addr addr = head;
  // Blocks 3 up to num_blocks - 1 are full: each is copied whole, and the u32 after it leads to
  // the next block.
  for (std::uint32_t k = 3; k < num_blocks; ++k) {
    const std::uint32_t cap = block_capacity(k);
    const std::uint8_t* block = arena.slice(addr, cap);
    output.insert(output.end(), block, block + cap);
    addr = arena.read<Addr>(addr + cap);
  }
  // For example, block 4 (16 bytes) with 5 bytes free holds 11 bytes.
  const std::uint32_t last_len = block_capacity(num_blocks) - remaining_cap;
  const std::uint8_t* block = arena.slice(addr, last_len);
  output.insert(output.end(), block, block + last_len);
}

}  // namespace sarvik::stacker
