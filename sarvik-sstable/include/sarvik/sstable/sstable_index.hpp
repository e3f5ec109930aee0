#pragma once
// The block index of an opened table: which block can hold a key, which block
// holds an ordinal, and where each block lies.

#include <cstdint>
#include <memory>
#include <optional>

#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::sstable {

/// Where one block lies in the data region and the ordinal of its first key.
struct BlockAddr {
  common::ByteRange byte_range;
  std::uint64_t first_ordinal = 0;
  friend bool operator==(const BlockAddr&, const BlockAddr&) = default;
};

/// What a reader holds: the version-3 index, the version-2 index or the index
/// of a table with at most one block. Built when a table is opened.
class SSTableIndex {
 public:
  /// The index forms (defined with the readers).
  struct Kind;
  explicit SSTableIndex(std::unique_ptr<const Kind> kind);
  ~SSTableIndex();
  SSTableIndex(SSTableIndex&&) noexcept;
  SSTableIndex& operator=(SSTableIndex&&) noexcept;

  /// The number of the only block that can hold `key`; none when the key is
  /// greater than every separator (a single block takes every key).
  [[nodiscard]] std::optional<std::uint64_t> locate_with_key(common::ByteSpan key) const;
  /// The block's address; none when there is no such block (a single block answers every number).
  [[nodiscard]] std::optional<BlockAddr> get_block(std::uint64_t block_id) const;
  /// `get_block(locate_with_key(key))`.
  [[nodiscard]] std::optional<BlockAddr> get_block_with_key(common::ByteSpan key) const;
  /// The block holding the key of ordinal `ord`: the last one whose first ordinal is at most `ord`.
  [[nodiscard]] std::uint64_t locate_with_ord(std::uint64_t ord) const;

  [[nodiscard]] bool is_v3() const;
  [[nodiscard]] bool is_v2() const;
  [[nodiscard]] bool is_single_block() const;

 private:
  std::unique_ptr<const Kind> kind_;
};

}  // namespace sarvik::sstable
