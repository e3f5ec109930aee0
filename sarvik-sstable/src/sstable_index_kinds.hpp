#pragma once
// The forms of a table's block index (version 3, version 2, a single block)
// and the builder that writes the version-3 form.
//
// Version-3 index region (between the end marker and the table footer):
// | part            | width    | content                                          |
// |-----------------|----------|--------------------------------------------------|
// | FST             | L bytes  | FST of type 0: separator of block i -> i         |
// | block addresses | variable | the block address store (block_addr.hpp)         |
// | FST length      | u64      | L; 0 for at most one block, and nothing before it |

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "block_addr.hpp"
#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/fst/map.hpp"
#include "sarvik/sstable/sstable_index.hpp"

namespace sarvik::sstable {

/// A block as the index builder and the version-2 index know it: a separator
/// (the block's last key, or a shorter key between it and the next block's
/// first key) and its address.
struct BlockMeta {
  std::vector<std::uint8_t> last_key_or_greater;
  BlockAddr block_addr;
  friend bool operator==(const BlockMeta&, const BlockMeta&) = default;
};

/// Collects the blocks of a table being written and writes its index.
class SSTableIndexBuilder {
 public:
  /// Appends a block with a copy of its last key.
  void add_block(common::ByteSpan last_key, common::ByteRange byte_range, std::uint64_t first_ordinal);
  /// Shortens the previous block's separator to a key still between its last
  /// key and `next_key` (the first key of the new block). A separator not
  /// below `next_key` is a broken invariant.
  void shorten_last_block_key_given_next_key(common::ByteSpan next_key);
  /// Writes the version-3 index region without its trailing FST length and
  /// returns that length; with fewer than two blocks writes nothing and returns 0.
  [[nodiscard]] common::IoResult<std::uint64_t> serialize(common::Write& out) const;

  [[nodiscard]] const std::vector<BlockMeta>& blocks() const { return blocks_; }

 private:
  std::vector<BlockMeta> blocks_;
};

/// Version-3 index: the separator FST and the block address store.
class SSTableIndexV3 {
 public:
  /// Opens the index region without its last 8 bytes, the FST being its
  /// first `fst_length` bytes. Anything that does not open is "SSTable corruption".
  [[nodiscard]] static common::IoResult<SSTableIndexV3> load(common::OwnedBytes data, std::uint64_t fst_length);

  /// The only block that can hold `key`: the first whose separator is >= key; none past the last.
  [[nodiscard]] std::optional<std::uint64_t> locate_with_key(common::ByteSpan key) const;
  [[nodiscard]] std::optional<BlockAddr> get_block(std::uint64_t block_id) const { return block_addr_store_.get(block_id); }
  /// The block holding ordinal `ord`.
  [[nodiscard]] std::uint64_t locate_with_ord(std::uint64_t ord) const {
    return block_addr_store_.binary_search_ord(ord).first;
  }

 private:
  SSTableIndexV3(fst::Map map, BlockAddrStore store) : fst_index_(std::move(map)), block_addr_store_(std::move(store)) {}

  fst::Map fst_index_;
  BlockAddrStore block_addr_store_;
};

namespace sstable_index_v2 {

/// Values of a version-2 index table: per entry LEB128 byte length and
/// LEB128 first-ordinal increment after a LEB128 count and first start.
class IndexValueReader {
 public:
  [[nodiscard]] common::IoResult<std::size_t> load(common::ByteSpan data);
  [[nodiscard]] const BlockAddr& value(std::size_t idx) const { return values_[idx]; }
  [[nodiscard]] std::size_t num_values() const { return values_.size(); }

 private:
  std::vector<BlockAddr> values_;
};

/// The value kind of a version-2 index table (read only).
struct IndexSSTable {
  using Value = BlockAddr;
  using ValueReader = IndexValueReader;
};

/// Version-2 index (read only): the list of blocks.
class SSTableIndex {
 public:
  /// Reads the index region as a table of separators with block addresses;
  /// anything unreadable is "SSTable corruption".
  [[nodiscard]] static common::IoResult<SSTableIndex> load(common::OwnedBytes data);
  explicit SSTableIndex(std::vector<BlockMeta> blocks) : blocks_(std::move(blocks)) {}

  [[nodiscard]] std::optional<std::uint64_t> locate_with_key(common::ByteSpan key) const;
  [[nodiscard]] std::optional<BlockAddr> get_block(std::uint64_t block_id) const;
  [[nodiscard]] std::uint64_t locate_with_ord(std::uint64_t ord) const;
  [[nodiscard]] const std::vector<BlockMeta>& blocks() const { return blocks_; }

 private:
  std::vector<BlockMeta> blocks_;
};

}  // namespace sstable_index_v2

/// The index of a table with at most one block: that block covers the whole data region.
struct SingleBlockIndex {
  BlockAddr block_addr;
};

/// The form behind an `SSTableIndex`.
struct SSTableIndex::Kind {
  std::variant<SSTableIndexV3, sstable_index_v2::SSTableIndex, SingleBlockIndex> form;
};

}  // namespace sarvik::sstable
