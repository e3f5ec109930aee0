#pragma once
// `OptionalIndex`: the rows of a column that have a value (at most one each),
// in blocks of 65,536 rows, with rank (row -> value row) and select (value row -> row).
//
// Serialized form:
// | bytes     | content                                                     |
// |-----------|-------------------------------------------------------------|
// | 1-5       | VInt num_rows                                               |
// | ...       | data of each non-empty block, ascending block id            |
// | 4 each    | per non-empty block: u32 block id | ((rows in block - 1) << 16) |
// | 2         | u16 number of non-empty blocks                              |
// A block with at least 5,120 rows is dense: 1,024 mini blocks of 64 rows,
// each [u64 bit set][u16 rows set in the mini blocks before it] (10,240
// bytes); a smaller one is sparse: its row offsets, ascending, as u16.
// 5,120 rows is where the sparse form reaches the dense form's size.

#include <cstdint>
#include <span>
#include <vector>

#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::columnar {

/// Rows per block (block id = row >> 16).
inline constexpr std::uint32_t kOptionalBlockLen = 1 << 16;
/// Rows with a value from which a block is stored dense.
inline constexpr std::uint32_t kDenseBlockThreshold = 5120;
/// Mini blocks of a dense block, 64 rows each.
inline constexpr std::uint32_t kMiniBlocksPerBlock = 1024;
/// u64 bit set + u16 rank.
inline constexpr std::uint32_t kMiniBlockBytes = 10;
/// Bytes of a dense block.
inline constexpr std::uint32_t kDenseBlockBytes = kMiniBlocksPerBlock * kMiniBlockBytes;

/// Where a block's rows with a value are found.
struct OptionalIndexBlockMeta {
  bool dense = false;
  /// Rows with a value in the block (0 for an empty block).
  std::uint32_t num_non_null_rows = 0;
  /// Rows with a value before the block: the value row of its first such row.
  RowId non_null_rows_before_block = 0;
  /// Start of the block's data in the block data region.
  std::uint32_t start_byte_offset = 0;
};

/// An opened optional index; immutable, shares the column's bytes.
class OptionalIndex {
 public:
  OptionalIndex() = default;

  [[nodiscard]] RowId num_rows() const { return num_rows_; }
  [[nodiscard]] RowId num_non_null_rows() const { return num_non_null_rows_; }
  /// The number of rows with a value before `row` (for a row with a value,
  /// its value row); num_non_null_rows for rows at or past num_rows.
  [[nodiscard]] RowId rank(RowId row) const;
  /// Whether `row` has a value (false past the blocks).
  [[nodiscard]] bool contains(RowId row) const;
  /// The value row of `row`, none when it has no value.
  [[nodiscard]] std::optional<RowId> rank_if_exists(RowId row) const;
  [[nodiscard]] const std::vector<OptionalIndexBlockMeta>& block_metas() const { return block_metas_; }

  /// Finds the rows of value rows given in ascending order.
  class SelectCursor {
   public:
    explicit SelectCursor(const OptionalIndex& index) : index_(&index) {}
    /// The row of value row `rank` (ranks ascending across calls);
    /// num_rows for a rank at or past num_non_null_rows.
    [[nodiscard]] RowId select(RowId rank);

   private:
    void load_block(RowId rank);

    const OptionalIndex* index_;
    std::uint32_t block_id_ = 0;
    RowId block_start_row_ = 0;
    RowId non_null_rows_before_ = 0;
    /// Rank at which the next block starts; 0 so that the first select loads a block.
    std::uint64_t next_block_start_rank_ = 0;
    std::uint32_t mini_block_ = 0;
  };
  [[nodiscard]] SelectCursor select_cursor() const { return SelectCursor(*this); }

 private:
  friend common::IoResult<OptionalIndex> open_optional_index(common::OwnedBytes bytes);
  friend class SelectCursor;

  [[nodiscard]] common::ByteSpan block_data(const OptionalIndexBlockMeta& meta) const;

  RowId num_rows_ = 0;
  RowId num_non_null_rows_ = 0;
  common::OwnedBytes block_data_;
  std::vector<OptionalIndexBlockMeta> block_metas_;
};

/// Writes the optional index of `num_rows` rows whose rows with a value are
/// `rows` (strictly ascending, each below num_rows).
[[nodiscard]] common::IoResult<void> serialize_optional_index(const Iterable<RowId>& rows, RowId num_rows,
                                                              common::Write& output);
/// Writes one block's data: its row offsets (ascending, at least one), dense or sparse.
[[nodiscard]] common::IoResult<void> serialize_optional_index_block(std::span<const std::uint16_t> offsets,
                                                                    common::Write& output);

/// Opens a serialized optional index. Every block is checked against the
/// row count and the data region (ascending block ids, data inside the
/// region, sparse offsets ascending, dense ranks and bit counts consistent),
/// so that rank and select of an opened index stay inside its rows.
[[nodiscard]] common::IoResult<OptionalIndex> open_optional_index(common::OwnedBytes bytes);

}  // namespace sarvik::columnar
