#pragma once
// The block address store of a table's index: each block's byte range and
// first key ordinal, packed by groups of 128 blocks as deviations from a
// straight line through the group.
//
// Store (little-endian): u64 M = byte length of the metas; M / 36 group metas;
// the packed entries of all groups back to back.
//
// Group meta (`BlockAddrBlockMetadata`, 36 bytes):
// | offset | width | field                                                  |
// |--------|-------|--------------------------------------------------------|
// | 0      | u64   | byte offset of the group's packed entries               |
// | 8      | u64   | reference start (byte range start of the first block)  |
// | 16     | u64   | reference ordinal (first ordinal of the first block)   |
// | 24     | u32   | range slope                                            |
// | 28     | u32   | ordinal slope                                          |
// | 32     | u8    | ordinal bit width wo                                   |
// | 33     | u8    | range bit width wr                                     |
// | 34     | u16   | number of blocks in the group minus 1                  |
//
// Packed entries of a group b0..b(n-1), LSB first, padded to a byte: for
// j = 1..n-1 the range value of bj (wr bits) then its ordinal value (wo
// bits); last the range value of index n (the end of b(n-1)). Range value of
// j = (start_j - reference start) - range slope * j + 2^(wr-1); ordinal value
// = (first ordinal_j - reference ordinal) - ordinal slope * j + 2^(wo-1).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/sstable/sstable_index.hpp"

namespace sarvik::sstable {

/// Blocks per group of the address store.
inline constexpr std::size_t kStoreBlockSize = 128;
/// Serialized size of one group meta.
inline constexpr std::size_t kBlockAddrBlockMetadataLen = 36;

/// One group's line and bit widths.
struct BlockAddrBlockMetadata {
  std::uint64_t offset = 0;
  std::uint64_t ref_block_addr_start = 0;
  std::uint64_t ref_first_ordinal = 0;
  std::uint32_t range_slope = 0;
  std::uint32_t ordinal_slope = 0;
  std::uint8_t num_bits_ordinal = 0;
  std::uint8_t num_bits_range = 0;
  std::uint16_t block_len = 0;  ///< blocks in the group minus 1

  /// Appends the 36-byte form.
  void serialize(std::vector<std::uint8_t>& out) const;
  /// Reads the 36-byte form at the front of `bytes` (at least 36 bytes).
  [[nodiscard]] static BlockAddrBlockMetadata deserialize(common::ByteSpan bytes);

  /// Bits of one packed entry.
  [[nodiscard]] std::uint32_t entry_bits() const { return std::uint32_t{num_bits_range} + num_bits_ordinal; }
  /// Bytes the group's packed entries take from its offset.
  [[nodiscard]] std::uint64_t packed_len() const;
  /// The address of block `inner` of the group from the group's packed
  /// entries (starting at the group's offset); none past the group or the bytes.
  [[nodiscard]] std::optional<BlockAddr> deserialize_block_addr(common::ByteSpan packed, std::size_t inner) const;
  /// The first ordinal of block `inner` (1 <= inner <= block_len).
  [[nodiscard]] std::uint64_t first_ordinal_of(common::ByteSpan packed, std::size_t inner) const;
};

/// Packs block addresses into group metas and packed entries.
class BlockAddrStoreWriter {
 public:
  BlockAddrStoreWriter() { buffer_addrs_.reserve(kStoreBlockSize); }

  /// Buffers one block; the group is packed when it holds 128.
  void write_block_meta(const BlockAddr& addr);
  /// Packs the buffered group (nothing when it is empty).
  void flush_block();
  /// Packs the last group and writes u64 meta length, the metas, the packed entries.
  [[nodiscard]] common::IoResult<void> serialize(common::Write& out);

 private:
  std::vector<std::uint8_t> block_metas_;
  std::vector<std::uint8_t> addrs_;
  std::vector<BlockAddr> buffer_addrs_;
};

/// The read side of the store. Every group meta is checked when the store is
/// opened, so lookups never read past the bytes.
class BlockAddrStore {
 public:
  /// Opens u64 meta length, metas and packed entries. A meta length past the
  /// bytes or not a whole number of metas, no group at all, a group offset or
  /// packed entries past the bytes, or a width above 56 is "SSTable corruption".
  [[nodiscard]] static common::IoResult<BlockAddrStore> open(common::OwnedBytes bytes);

  [[nodiscard]] std::size_t num_groups() const { return block_meta_bytes_.len() / kBlockAddrBlockMetadataLen; }
  /// The address of block `block_id`; none past the last block.
  [[nodiscard]] std::optional<BlockAddr> get(std::uint64_t block_id) const;
  /// The block that holds ordinal `ord`: the last one whose first ordinal is at most `ord`.
  [[nodiscard]] std::pair<std::uint64_t, BlockAddr> binary_search_ord(std::uint64_t ord) const;

 private:
  BlockAddrStore(common::OwnedBytes metas, common::OwnedBytes addrs)
      : block_meta_bytes_(std::move(metas)), addr_bytes_(std::move(addrs)) {}
  [[nodiscard]] BlockAddrBlockMetadata meta(std::size_t group) const;

  common::OwnedBytes block_meta_bytes_;
  common::OwnedBytes addr_bytes_;
};

}  // namespace sarvik::sstable
