/*
 * Records which rows of a column hold a value, in blocks addressed by a row's upper 16 bits with
 * the lower 16 as the offset inside the block. It answers rank (non-null rows below a row) and
 * select (the row of the k-th non-null row). A block with at least kDenseBlockThreshold rows is a
 * bitmap of mini blocks; a smaller block is a sorted list of u16 offsets. The writer emits a VInt
 * row count, the block data, one u32 meta per non-empty block and a trailing u16 block count.
 * open_optional_index parses and validates all of this before any query.
 */
#include "sarvik/columnar/column_index/optional_index.hpp"

#include <algorithm>
#include <bit>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/endian.hpp"
#include "sarvik/common/vint.hpp"

namespace sarvik::columnar {

using common::ByteSpan;
using common::IoError;
using common::IoResult;
using common::OwnedBytes;

namespace {

// One dense mini block as stored: 64 row bits, then the number of set bits in the earlier mini
// blocks of the same block.
struct MiniBlock {
  std::uint64_t bits;
  std::uint16_t rank;
};

MiniBlock read_mini_block(ByteSpan block, std::uint32_t m) {
  // Mini blocks lie kMiniBlockBytes apart; the u64 bits come first, and the u16 rank follows at
  // byte 8.
  const std::uint8_t* p = block.data() + std::size_t{kMiniBlockBytes} * m;
  return {common::load_le<std::uint64_t>(p), common::load_le<std::uint16_t>(p + 8)};
}

std::uint16_t sparse_offset(ByteSpan block, std::uint32_t i) { return common::load_le<std::uint16_t>(block.data() + 2 * i); }

/// The index of an offset equal to `offset` among the block's sorted offsets,
/// or of the first larger one (the count when none is larger).
std::uint32_t sparse_rank(ByteSpan block, std::uint32_t count, std::uint16_t offset) {
  // Lower bound by binary search: for offsets 3,7,9, offset 8 gives 2, offset 7 gives 1 and offset
  // 10 gives 3.
  std::uint32_t lo = 0;
  std::uint32_t hi = count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (sparse_offset(block, mid) < offset) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

/// The position of the k-th (from 0) set bit of `bits`; 64 when there are fewer.
std::uint32_t select_in_word(std::uint64_t bits, std::uint32_t k) {
  // Clearing the lowest set bit k times leaves the wanted bit lowest: for bits 0b10110 and k 1,
  // one clear leaves 0b10100, whose trailing zero count is 2.
  if (k >= static_cast<std::uint32_t>(std::popcount(bits))) return 64;
  for (std::uint32_t i = 0; i < k; ++i) bits &= bits - 1;
  return static_cast<std::uint32_t>(std::countr_zero(bits));
}

std::uint32_t num_blocks_for(RowId num_rows) {
  // Rounds up in 64 bits, so a row count near UINT32_MAX does not wrap before the division.
  return static_cast<std::uint32_t>((std::uint64_t{num_rows} + kOptionalBlockLen - 1) / kOptionalBlockLen);
}

/// Rows of block `block_id` that lie below num_rows.
std::uint32_t rows_in_block(RowId num_rows, std::uint32_t block_id) {
  const std::uint64_t start = std::uint64_t{block_id} * kOptionalBlockLen;
  // Only the last block can be short. block_id must be below num_blocks_for(num_rows), or num_rows
  // - start wraps; open_optional_index tests that first.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kOptionalBlockLen, num_rows - start));
}

IoError corrupt(const std::string& what) { return IoError::invalid_data("corrupt optional index: " + what); }

}  // namespace

// ---- Reading -----------------------------------------------------------------

ByteSpan OptionalIndex::block_data(const OptionalIndexBlockMeta& meta) const {
  // A sparse block holds two bytes per non-null row, so its meta's count gives its length; a dense
  // block has a fixed size, and an empty block yields a zero-length span.
  const std::size_t len = meta.dense ? kDenseBlockBytes : 2 * std::size_t{meta.num_non_null_rows};
  return block_data_.as_slice().subspan(meta.start_byte_offset, len);
}

RowId OptionalIndex::rank(RowId row) const {
  // Counts non-null rows strictly below row; any row at or past num_rows gets the total.
  if (row >= num_rows_) return num_non_null_rows_;
  const OptionalIndexBlockMeta& meta = block_metas_[row >> 16];
  const ByteSpan block = block_data(meta);
  const std::uint32_t in_block = row & 0xFFFF;
  if (meta.dense) {
    const MiniBlock mini = read_mini_block(block, in_block / 64);
    // Keeps the bits below the row inside its mini block: in_block 70 is mini block 1, bit 6, so
    // the result adds that mini block's rank and its set bits 0 to 5.
    const std::uint64_t below = mini.bits & ((std::uint64_t{1} << (in_block % 64)) - 1);
    return meta.non_null_rows_before_block + mini.rank + static_cast<RowId>(std::popcount(below));
  }
  // For a sparse block, the lower bound of the offset is the number of stored offsets below it.
  return meta.non_null_rows_before_block +
         sparse_rank(block, meta.num_non_null_rows, static_cast<std::uint16_t>(in_block));
}

std::optional<RowId> OptionalIndex::rank_if_exists(RowId row) const {
  const std::uint32_t block_id = row >> 16;
  // Tests the block instead of num_rows: validation keeps every bit and offset of the last block
  // below num_rows, so a row past num_rows inside it finds nothing.
  if (block_id >= block_metas_.size()) return std::nullopt;
  const OptionalIndexBlockMeta& meta = block_metas_[block_id];
  const ByteSpan block = block_data(meta);
  const std::uint32_t in_block = row & 0xFFFF;
  if (meta.dense) {
    const MiniBlock mini = read_mini_block(block, in_block / 64);
    if (((mini.bits >> (in_block % 64)) & 1) == 0) return std::nullopt;
    const std::uint64_t below = mini.bits & ((std::uint64_t{1} << (in_block % 64)) - 1);
    return meta.non_null_rows_before_block + mini.rank + static_cast<RowId>(std::popcount(below));
  }
  const std::uint32_t i = sparse_rank(block, meta.num_non_null_rows, static_cast<std::uint16_t>(in_block));
  // The lower bound may land on a larger offset or past the end; only an exact match means the row
  // is present.
  if (i >= meta.num_non_null_rows || sparse_offset(block, i) != in_block) return std::nullopt;
  return meta.non_null_rows_before_block + i;
}

bool OptionalIndex::contains(RowId row) const { return rank_if_exists(row).has_value(); }

// Scans forward from the current block to the last block whose count of earlier rows is at most
// rank. An empty block shares its successor's count, so the scan passes it: with counts 0,5,5,9
// and rank 5 it stops at block 2, not the empty block 1.
void OptionalIndex::SelectCursor::load_block(RowId rank) {
  const auto& metas = index_->block_metas_;
  std::uint32_t next = block_id_;
  while (next < metas.size() && metas[next].non_null_rows_before_block <= rank) ++next;
  block_id_ = next == 0 ? 0 : next - 1;
  block_start_row_ = block_id_ * kOptionalBlockLen;
  non_null_rows_before_ = metas[block_id_].non_null_rows_before_block;
  // The last block gets UINT32_MAX as its bound, so it is never reloaded for ranks below the
  // total.
  next_block_start_rank_ =
      block_id_ + 1 < metas.size() ? metas[block_id_ + 1].non_null_rows_before_block : std::uint64_t{UINT32_MAX};
  mini_block_ = 0;
}

// Returns the row of the rank-th non-null row; ranks at or past the total give num_rows. Ranks
// must not go down between calls on one cursor, because the block and mini block only move
// forward.
RowId OptionalIndex::SelectCursor::select(RowId rank) {
  if (rank >= index_->num_non_null_rows_) return index_->num_rows_;
  if (rank >= next_block_start_rank_) load_block(rank);
  const OptionalIndexBlockMeta& meta = index_->block_metas_[block_id_];
  const ByteSpan block = index_->block_data(meta);
  const std::uint32_t i = rank - non_null_rows_before_;
  if (!meta.dense) return block_start_row_ + sparse_offset(block, i);
  while (mini_block_ + 1 < kMiniBlocksPerBlock && read_mini_block(block, mini_block_ + 1).rank <= i) ++mini_block_;
  // mini_block_ now sits at the last mini block whose rank is at most i, so the wanted row is bit
  // i - rank of its word.
  const MiniBlock mini = read_mini_block(block, mini_block_);
  return block_start_row_ + 64 * mini_block_ + select_in_word(mini.bits, i - mini.rank);
}

IoResult<OptionalIndex> open_optional_index(OwnedBytes bytes) {
  // The last two bytes hold the number of stored blocks, so anything shorter is truncated.
  if (bytes.len() < 2) return std::unexpected(corrupt("shorter than its 2-byte block count"));
  const auto num_blocks_stored = common::load_le<std::uint16_t>(bytes.data() + bytes.len() - 2);
  ByteSpan reader = bytes.as_slice().first(bytes.len() - 2);
  // Reads the VInt row count from the front and moves reader past it; what remains is the block
  // data, then the metas.
  auto num_rows = common::VInt::deserialize_u64(reader);
  if (!num_rows) return std::unexpected(num_rows.error());
  if (*num_rows > UINT32_MAX) return std::unexpected(corrupt(std::to_string(*num_rows) + " rows"));
  const std::size_t metas_len = 4 * std::size_t{num_blocks_stored};
  if (metas_len > reader.size()) {
    return std::unexpected(corrupt(std::to_string(num_blocks_stored) + " block metas do not fit " +
                                   std::to_string(reader.size()) + " bytes"));
  }
  // data_start skips the VInt bytes just consumed.
  const std::size_t data_start = bytes.len() - 2 - reader.size();
  const std::size_t data_len = reader.size() - metas_len;
  const ByteSpan metas = reader.subspan(data_len);

  OptionalIndex index;
  index.num_rows_ = static_cast<RowId>(*num_rows);
  index.block_data_ = bytes.slice({data_start, data_start + data_len});
  const std::uint32_t num_blocks = num_blocks_for(index.num_rows_);
  index.block_metas_.reserve(num_blocks);
  std::uint64_t running_rows = 0;
  std::uint64_t running_offset = 0;
  // Fills the gaps between stored blocks with zero-count sparse metas that carry the running rank
  // and byte offset, so rank and select index block_metas_ directly by block id.
  auto push_empty_until = [&](std::uint32_t block_id) {
    while (index.block_metas_.size() < block_id) {
      index.block_metas_.push_back({false, 0, static_cast<RowId>(running_rows), static_cast<std::uint32_t>(running_offset)});
    }
  };
  for (std::uint32_t k = 0; k < num_blocks_stored; ++k) {
    const auto packed = common::load_le<std::uint32_t>(metas.data() + 4 * k);
    // A meta packs the block id into the low 16 bits and the row count minus one into the high 16,
    // so a count of 65536 fits; 0x00040002 is block 2 with 5 rows.
    const std::uint32_t block_id = packed & 0xFFFF;
    const std::uint32_t count = (packed >> 16) + 1;
    // Block ids must strictly ascend; a repeat or a step back lands below the metas already
    // pushed.
    if (block_id < index.block_metas_.size()) {
      return std::unexpected(corrupt("block " + std::to_string(block_id) + " out of ascending order"));
    }
    if (block_id >= num_blocks || count > rows_in_block(index.num_rows_, block_id)) {
      return std::unexpected(corrupt("block " + std::to_string(block_id) + " of " + std::to_string(count) +
                                     " rows lies past the " + std::to_string(index.num_rows_) + " rows"));
    }
    push_empty_until(block_id);
    // Density comes from the count alone, with the same threshold serialize_optional_index_block
    // uses, so reader and writer agree on each block's length.
    OptionalIndexBlockMeta meta{count >= kDenseBlockThreshold, count, static_cast<RowId>(running_rows),
                                static_cast<std::uint32_t>(running_offset)};
    const std::uint64_t len = meta.dense ? kDenseBlockBytes : 2 * std::uint64_t{count};
    if (running_offset + len > data_len) {
      return std::unexpected(corrupt("block " + std::to_string(block_id) + " runs past the data region of " +
                                     std::to_string(data_len) + " bytes"));
    }
    index.block_metas_.push_back(meta);
    running_rows += count;
    running_offset += len;
  }
  push_empty_until(num_blocks);
  index.num_non_null_rows_ = static_cast<RowId>(running_rows);

  // The blocks' contents must agree with their metas: rank and select then
  // only ever see rows below num_rows.
  for (std::uint32_t block_id = 0; block_id < num_blocks; ++block_id) {
    const OptionalIndexBlockMeta& meta = index.block_metas_[block_id];
    if (meta.num_non_null_rows == 0) continue;
    const ByteSpan block = index.block_data(meta);
    const std::uint32_t limit = rows_in_block(index.num_rows_, block_id);
    if (meta.dense) {
      std::uint32_t rank = 0;
      for (std::uint32_t m = 0; m < kMiniBlocksPerBlock; ++m) {
        const MiniBlock mini = read_mini_block(block, m);
        const std::uint32_t first_row = 64 * m;
        // Rows at or past limit may not be set: for limit 100, mini block 0 allows all 64 bits,
        // mini block 1 its low 36 bits and mini block 2 none.
        const std::uint64_t allowed = first_row >= limit            ? 0
                                      : limit - first_row >= 64     ? ~std::uint64_t{0}
                                                                    : (std::uint64_t{1} << (limit - first_row)) - 1;
        // Each stored rank must equal the number of set bits counted so far in the block.
        if (mini.rank != rank || (mini.bits & ~allowed) != 0) {
          return std::unexpected(corrupt("dense block " + std::to_string(block_id) + " mini block " +
                                         std::to_string(m) + " disagrees with its rank or row count"));
        }
        rank += static_cast<std::uint32_t>(std::popcount(mini.bits));
      }
      if (rank != meta.num_non_null_rows) {
        return std::unexpected(corrupt("dense block " + std::to_string(block_id) + " holds " +
                                       std::to_string(rank) + " rows, its meta " +
                                       std::to_string(meta.num_non_null_rows)));
      }
    } else {
      for (std::uint32_t i = 0; i < meta.num_non_null_rows; ++i) {
        const std::uint16_t offset = sparse_offset(block, i);
        // Offsets must strictly ascend, as the binary search in sparse_rank needs, and must stay
        // below the block's row count.
        if (offset >= limit || (i > 0 && offset <= sparse_offset(block, i - 1))) {
          return std::unexpected(corrupt("sparse block " + std::to_string(block_id) +
                                         " offsets not ascending inside its rows"));
        }
      }
    }
  }
  return index;
}

// ---- Writing -----------------------------------------------------------------

IoResult<void> serialize_optional_index_block(std::span<const std::uint16_t> offsets, common::Write& output) {
  // Below kDenseBlockThreshold rows, the block is the raw offsets at two bytes each.
  if (offsets.size() < kDenseBlockThreshold) {
    std::vector<std::uint8_t> buf;
    buf.reserve(2 * offsets.size());
    for (const std::uint16_t offset : offsets) common::append_le<std::uint16_t>(buf, offset);
    return output.write_all(buf);
  }
  std::vector<std::uint8_t> buf;
  buf.reserve(kDenseBlockBytes);
  std::uint32_t mini = 0;
  std::uint64_t bits = 0;
  std::uint16_t rank = 0;
  // Emits the current mini block with the set bits counted before it and advances; rank keeps the
  // running total.
  auto write_mini = [&]() {
    common::append_le<std::uint64_t>(buf, bits);
    common::append_le<std::uint16_t>(buf, rank);
    rank = static_cast<std::uint16_t>(rank + std::popcount(bits));
    bits = 0;
    ++mini;
  };
  // Offsets must ascend: a mini block is written once an offset lies past it, and the empty mini
  // blocks in between are written too.
  for (const std::uint16_t offset : offsets) {
    while (offset / 64u > mini) write_mini();
    bits |= std::uint64_t{1} << (offset % 64);
  }
  while (mini < kMiniBlocksPerBlock) write_mini();
  // The padding just written gives every dense block kMiniBlocksPerBlock mini blocks, as
  // block_data expects.
  return output.write_all(buf);
}

// rows must ascend: a block is flushed whenever the upper 16 bits change, so a row that goes back
// to an earlier block starts a second meta with the same id, which open_optional_index rejects.
IoResult<void> serialize_optional_index(const Iterable<RowId>& rows, RowId num_rows, common::Write& output) {
  std::vector<std::uint8_t> head;
  // The VInt row count comes first, where open_optional_index reads it.
  common::VInt::serialize_into_vec(num_rows, head);
  if (auto r = output.write_all(head); !r) return r;

  std::vector<std::uint8_t> metas;
  std::vector<std::uint16_t> offsets;
  std::uint32_t current_block = 0;
  std::uint32_t num_blocks = 0;
  auto flush_block = [&]() -> IoResult<void> {
    if (auto r = serialize_optional_index_block(offsets, output); !r) return r;
    common::append_le<std::uint32_t>(metas,
                                     current_block | (static_cast<std::uint32_t>(offsets.size() - 1) << 16));
    ++num_blocks;
    offsets.clear();
    return {};
  };
  auto iter = rows.boxed_iter();
  while (auto row = iter->next()) {
    const std::uint32_t block = *row >> 16;
    if (!offsets.empty() && block != current_block) {
      if (auto r = flush_block(); !r) return r;
    }
    current_block = block;
    offsets.push_back(static_cast<std::uint16_t>(*row & 0xFFFF));
  }
  if (!offsets.empty()) {
    if (auto r = flush_block(); !r) return r;
  }
  // The block count follows the metas, where open_optional_index looks for it.
  common::append_le<std::uint16_t>(metas, static_cast<std::uint16_t>(num_blocks));
  return output.write_all(metas);
}

}  // namespace sarvik::columnar
