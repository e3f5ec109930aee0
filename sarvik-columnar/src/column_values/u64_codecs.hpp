#pragma once
// The three u64 codecs: their readers (column values over the encoded bytes)
// and their writer-side estimators. Layouts in u64_codec.hpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "line.hpp"
#include "sarvik/bitpacker/bit_unpacker.hpp"
#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/columnar/column_values/stats.hpp"
#include "sarvik/columnar/column_values/u64_codec.hpp"
#include "sarvik/common/endian.hpp"
#include "sarvik/common/owned_bytes.hpp"

namespace sarvik::columnar {

/// Rows per block of the blockwise-linear codec; a full block of width w
/// takes exactly 64 * w bytes, so every block starts on a byte boundary.
inline constexpr std::uint32_t kBlockwiseLinearBlockLen = 512;
/// Values the linear estimator buffers before it trains its line.
inline constexpr std::uint32_t kLinearTrainLen = 512;

/// ceil(n * w / 8): the bytes of n packed values of width w.
[[nodiscard]] constexpr std::uint64_t packed_len(std::uint64_t n, std::uint8_t w) { return (n * w + 7) / 8; }

/// Fails with invalid data when `area` is shorter than `n` values of width `w`.
[[nodiscard]] common::IoResult<void> check_packed_area(common::ByteSpan area, std::uint64_t n, std::uint8_t w);

/// Codes (v - min) / gcd of width num_bits(amplitude).
class BitpackedReader final : public ColumnValuesDefaults<BitpackedReader, std::uint64_t> {
 public:
  /// `body` is the stats header and the packed area.
  [[nodiscard]] static common::IoResult<BitpackedReader> load(common::OwnedBytes body);

  [[nodiscard]] std::uint64_t get_val(RowId row) const override {
    return stats_.min_value + stats_.gcd * unpacker_.get(row, data_.as_slice());
  }
  /// Packed-code filter; replaces the content of `hits` (emptied when no value can match).
  void get_row_ids_for_value_range(ValueRange<std::uint64_t> range, RowRange rows,
                                   std::vector<RowId>& hits) const override;
  [[nodiscard]] std::uint64_t min_value() const override { return stats_.min_value; }
  [[nodiscard]] std::uint64_t max_value() const override { return stats_.max_value; }
  [[nodiscard]] RowId num_vals() const override { return stats_.num_rows; }
  [[nodiscard]] const ColumnStats& stats() const { return stats_; }

 private:
  BitpackedReader(common::OwnedBytes data, ColumnStats stats, bitpacker::BitUnpacker unpacker)
      : data_(std::move(data)), stats_(stats), unpacker_(unpacker) {}

  common::OwnedBytes data_;
  ColumnStats stats_;
  bitpacker::BitUnpacker unpacker_;
};

/// line(i) + residual(i).
class LinearReader final : public ColumnValuesDefaults<LinearReader, std::uint64_t> {
 public:
  [[nodiscard]] static common::IoResult<LinearReader> load(common::OwnedBytes body);

  [[nodiscard]] std::uint64_t get_val(RowId row) const override {
    return line_.eval(row) + unpacker_.get(row, data_.as_slice());
  }
  [[nodiscard]] std::uint64_t min_value() const override { return stats_.min_value; }
  [[nodiscard]] std::uint64_t max_value() const override { return stats_.max_value; }
  [[nodiscard]] RowId num_vals() const override { return stats_.num_rows; }
  [[nodiscard]] const Line& line() const { return line_; }

 private:
  LinearReader(common::OwnedBytes data, ColumnStats stats, Line line, bitpacker::BitUnpacker unpacker)
      : data_(std::move(data)), stats_(stats), line_(line), unpacker_(unpacker) {}

  common::OwnedBytes data_;
  ColumnStats stats_;
  Line line_;
  bitpacker::BitUnpacker unpacker_;
};

/// min + gcd * (line_k(j) + residual_k(j)) for row 512 k + j.
class BlockwiseLinearReader final : public ColumnValuesDefaults<BlockwiseLinearReader, std::uint64_t> {
 public:
  /// 24 bytes, so that the blocks of a large column stay in cache: the
  /// start of the block's residuals in the packed area (below 2^36, as the
  /// area holds fewer than 2^32 values of at most 64 bits) shares a word with the width.
  struct Block {
    Line line;
    std::uint64_t offset_and_width;

    Block(Line l, std::uint64_t data_start_offset, std::uint8_t width)
        : line(l), offset_and_width(data_start_offset | std::uint64_t{width} << 56) {}
    [[nodiscard]] std::uint64_t data_start_offset() const { return offset_and_width & ((std::uint64_t{1} << 56) - 1); }
    [[nodiscard]] std::uint8_t bit_width() const { return static_cast<std::uint8_t>(offset_and_width >> 56); }
    /// 2^width - 1 (all ones for 64).
    [[nodiscard]] std::uint64_t mask() const {
      const std::uint8_t w = bit_width();
      return w == 0 ? 0 : ~std::uint64_t{0} >> (64 - w);
    }
  };

  [[nodiscard]] static common::IoResult<BlockwiseLinearReader> load(common::OwnedBytes body);

  [[nodiscard]] std::uint64_t get_val(RowId row) const override {
    const Block& block = blocks_[row / kBlockwiseLinearBlockLen];
    const std::uint32_t in_block = row % kBlockwiseLinearBlockLen;
    // The unpacker's read, with the block's start folded into the byte
    // address (one bounds test, no branch on the width).
    const std::uint64_t bit = std::uint64_t{in_block} * block.bit_width();
    const std::uint64_t byte = block.data_start_offset() + (bit >> 3);
    const std::uint64_t word = byte + 8 <= data_.len() ? common::load_le<std::uint64_t>(data_.data() + byte)
                                                       : tail_word(byte);
    const std::uint64_t residual = (word >> (bit & 7)) & block.mask();
    return stats_.min_value + stats_.gcd * (block.line.eval(in_block) + residual);
  }
  /// The default scan's result (rows appended to `hits`), decoded block by
  /// block and compared in code space.
  void get_row_ids_for_value_range(ValueRange<std::uint64_t> range, RowRange rows,
                                   std::vector<RowId>& hits) const override;
  [[nodiscard]] std::uint64_t min_value() const override { return stats_.min_value; }
  [[nodiscard]] std::uint64_t max_value() const override { return stats_.max_value; }
  [[nodiscard]] RowId num_vals() const override { return stats_.num_rows; }
  [[nodiscard]] const std::vector<Block>& blocks() const { return blocks_; }

 private:
  /// The bytes from `byte` (at most the area's length) to the end of the area, zero-filled to 8.
  [[nodiscard]] std::uint64_t tail_word(std::uint64_t byte) const;

  BlockwiseLinearReader(common::OwnedBytes data, ColumnStats stats, std::vector<Block> blocks)
      : data_(std::move(data)), stats_(stats), blocks_(std::move(blocks)) {}

  common::OwnedBytes data_;
  ColumnStats stats_;
  std::vector<Block> blocks_;
};

/// The writer side of one codec: fed every value once, asked for its size,
/// and (the smallest only) asked to write.
class ColumnCodecEstimator {
 public:
  virtual ~ColumnCodecEstimator() = default;
  virtual void collect(std::uint64_t value) = 0;
  virtual void finalize() = 0;
  /// The encoded size in bytes (stats included), none when the codec does not apply.
  [[nodiscard]] virtual std::optional<std::uint64_t> estimate(const ColumnStats& stats) const = 0;
  /// Writes the stats and the body (not the codec byte).
  [[nodiscard]] virtual common::IoResult<void> serialize(const ColumnStats& stats, ValueIterator<std::uint64_t>& values,
                                                         common::Write& output) const = 0;
};

/// A fresh estimator of `codec`.
[[nodiscard]] std::unique_ptr<ColumnCodecEstimator> make_estimator(CodecType codec);

}  // namespace sarvik::columnar
