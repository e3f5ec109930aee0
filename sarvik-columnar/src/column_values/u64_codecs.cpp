/*
 * Implements three encodings of a u64 column: bit-packing of (v - min) / gcd, one trained line
 * plus packed residuals, and one line per 512-row block plus packed residuals. Each codec has a
 * reader and an estimator. The reader is built by load from the encoded body, after load checks
 * that the packed area can hold the stats' row count. The estimator sees every value through
 * collect, then finalize, reports its size through estimate, and writes stats and body through
 * serialize in a second pass over the values. make_estimator picks the estimator by codec type.
 */
#include "u64_codecs.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sarvik/bitpacker/bit_packer.hpp"
#include "sarvik/bitpacker/compute_num_bits.hpp"
#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/endian.hpp"
#include "sarvik/common/u128.hpp"

namespace sarvik::columnar {

using bitpacker::BitPacker;
using bitpacker::BitUnpacker;
using bitpacker::compute_num_bits;
using common::ByteSpan;
using common::IoError;
using common::IoResult;
using common::OwnedBytes;

namespace {

/// Bias that makes unsigned min and max order residuals as signed numbers around 0.
constexpr std::uint64_t kDeviationBias = (std::uint64_t{1} << 63) - 1;

/// The number of blocks of `num_rows` rows (computed in 32 bits).
std::uint32_t num_blocks(RowId num_rows) {
  // Rounds up: 1025 rows give 2 full blocks plus 1 partial block, so 3, while 1024 rows give
  // exactly 2.
  return num_rows / kBlockwiseLinearBlockLen + (num_rows % kBlockwiseLinearBlockLen != 0 ? 1 : 0);
}

/// (v - min) / gcd, skipping the division for gcd 1.
std::uint64_t normalise(std::uint64_t v, const ColumnStats& stats) {
  // With v = 130, min 100 and gcd 10 this yields 30 / 10 = 3, which the readers multiply back by
  // gcd and add to min.
  const std::uint64_t shifted = v - stats.min_value;
  return stats.gcd == 1 ? shifted : shifted / stats.gcd;
}

// Reads the one-byte bit width that follows a line, both in the linear header and in each
// blockwise meta, and passes on the deserializer's error when the bytes run out.
IoResult<std::uint8_t> read_width(ByteSpan& reader) {
  auto width = common::deserialize<std::uint8_t>(reader);
  if (!width) return std::unexpected(width.error());
  return *width;
}

/// `body` with its first `consumed` bytes dropped (consumed <= body length).
OwnedBytes rest_after(const OwnedBytes& body, const ByteSpan& remaining) {
  // `remaining` is the unread tail of `body`, so the slice is body's bytes after the header
  // already parsed.
  return body.slice({body.len() - remaining.size(), body.len()});
}

}  // namespace

IoResult<void> check_packed_area(ByteSpan area, std::uint64_t n, std::uint8_t w) {
  // Example: 1000 values of 3 bits need (3000 + 7) / 8 = 375 bytes; a longer area passes.
  const std::uint64_t needed = packed_len(n, w);
  if (area.size() < needed) {
    return std::unexpected(IoError::invalid_data("packed area of " + std::to_string(area.size()) +
                                                 " bytes is shorter than " + std::to_string(n) + " values of " +
                                                 std::to_string(w) + " bits (" + std::to_string(needed) + " bytes)"));
  }
  return {};
}

// ---- Bitpacked ---------------------------------------------------------------

IoResult<BitpackedReader> BitpackedReader::load(OwnedBytes body) {
  // The body is the stats directly followed by the packed codes. The width is not stored but
  // recomputed from the amplitude, the same way serialize derives it.
  ByteSpan reader = body.as_slice();
  auto stats = ColumnStats::deserialize(reader);
  if (!stats) return std::unexpected(stats.error());
  const std::uint8_t width = compute_num_bits(stats->amplitude());
  if (auto ok = check_packed_area(reader, stats->num_rows, width); !ok) return std::unexpected(ok.error());
  return BitpackedReader(rest_after(body, reader), *stats, BitUnpacker(width));
}

void BitpackedReader::get_row_ids_for_value_range(ValueRange<std::uint64_t> range, RowRange rows,
                                                  std::vector<RowId>& hits) const {
  // Inverted ranges and ranges outside [min, max] clear hits and return before any code is
  // computed. This also keeps range.high - min from wrapping below zero.
  if (range.low > range.high || range.high < stats_.min_value || range.low > stats_.max_value) {
    hits.clear();
    return;
  }
  // Bounds between two codes round inward: low up, high down.
  const std::uint64_t low_offset = range.low > stats_.min_value ? range.low - stats_.min_value : 0;
  // Ceiling division. With min 100, gcd 10 and range [105, 131], low_offset 5 gives code 1 and
  // code_high is 31 / 10 = 3, so codes 1..3 match the values 110, 120 and 130.
  const std::uint64_t code_low = low_offset / stats_.gcd + (low_offset % stats_.gcd != 0 ? 1 : 0);
  const std::uint64_t code_high = (range.high - stats_.min_value) / stats_.gcd;
  // The area was checked to hold num_rows values; rows past them are not searched.
  const RowId end = std::min(rows.end, stats_.num_rows);
  unpacker_.get_ids_for_value_range(code_low, code_high, rows.start, end, data_.as_slice(), hits);
}

namespace {

class BitpackedCodecEstimator final : public ColumnCodecEstimator {
 public:
  void collect(std::uint64_t) override {}
  void finalize() override {}
  std::optional<std::uint64_t> estimate(const ColumnStats& stats) const override {
    // Needs no collected state: the size follows from the stats alone, so this codec always
    // reports a size.
    return stats.num_bytes() + packed_len(stats.num_rows, compute_num_bits(stats.amplitude()));
  }
  IoResult<void> serialize(const ColumnStats& stats, ValueIterator<std::uint64_t>& values,
                           common::Write& output) const override {
    if (auto r = stats.serialize(output); !r) return r;
    const std::uint8_t width = compute_num_bits(stats.amplitude());
    BitPacker packer;
    while (auto v = values.next()) {
      // Each value is written as its normalised code in the fixed width that load recomputes.
      if (auto r = packer.write(normalise(*v, stats), width, output); !r) return r;
    }
    return packer.close(output);
  }
};

}  // namespace

// ---- Linear ------------------------------------------------------------------

IoResult<LinearReader> LinearReader::load(OwnedBytes body) {
  ByteSpan reader = body.as_slice();
  auto stats = ColumnStats::deserialize(reader);
  if (!stats) return std::unexpected(stats.error());
  // Layout: stats, the line, one width byte, then the packed residuals. The width is validated by
  // try_new before the area length is checked.
  auto line = Line::deserialize(reader);
  if (!line) return std::unexpected(line.error());
  auto width = read_width(reader);
  if (!width) return std::unexpected(width.error());
  auto unpacker = BitUnpacker::try_new(*width);
  if (!unpacker) return std::unexpected(unpacker.error());
  if (auto ok = check_packed_area(reader, stats->num_rows, *width); !ok) return std::unexpected(ok.error());
  return LinearReader(rest_after(body, reader), *stats, *line, *unpacker);
}

namespace {

class LinearCodecEstimator final : public ColumnCodecEstimator {
 public:
  // The line is trained on the first kLinearTrainLen values. A column shorter than that never gets
  // a line, and estimate then reports the codec as not applicable.
  LinearCodecEstimator() { first_values_.reserve(kLinearTrainLen); }

  void collect(std::uint64_t value) override {
    if (line_) {
      collect_after_line(value);
      return;
    }
    first_values_.push_back(value);
    if (first_values_.size() == kLinearTrainLen) {
      line_ = Line::train(first_values_);
      // The buffered values are replayed so that deviations cover rows from 0 on, and then the
      // buffer is released.
      for (const std::uint64_t v : first_values_) collect_after_line(v);
      first_values_ = {};
    }
  }

  void finalize() override {
    // Shifts the intercept so the smallest deviation becomes residual 0. Afterwards v - line(row)
    // equals deviation - min_deviation, which lies in 0 .. max_deviation - min_deviation and so
    // fits the width that estimate and serialize compute. This must run before serialize.
    if (line_) line_->intercept += min_deviation_ - kDeviationBias;
  }

  std::optional<std::uint64_t> estimate(const ColumnStats& stats) const override {
    if (!line_) return std::nullopt;
    // The width covers the spread of the deviations; for example, a spread of 5 needs 3 bits. The
    // 1 in the sum below counts the width byte.
    const std::uint8_t width = compute_num_bits(max_deviation_ - min_deviation_);
    return stats.num_bytes() + line_->num_bytes() + 1 + packed_len(stats.num_rows, width);
  }

  IoResult<void> serialize(const ColumnStats& stats, ValueIterator<std::uint64_t>& values,
                           common::Write& output) const override {
    if (auto r = stats.serialize(output); !r) return r;
    const std::uint8_t width = compute_num_bits(max_deviation_ - min_deviation_);
    std::vector<std::uint8_t> header;
    line_->serialize_into(header);
    header.push_back(width);
    if (auto r = output.write_all(header); !r) return r;
    BitPacker packer;
    std::uint32_t row = 0;
    while (auto v = values.next()) {
      // The subtraction wraps in unsigned arithmetic. With the finalized intercept, each residual
      // lands in 0 .. max_deviation - min_deviation.
      if (auto r = packer.write(*v - line_->eval(row), width, output); !r) return r;
      ++row;
    }
    return packer.close(output);
  }

 private:
  void collect_after_line(std::uint64_t value) {
    // Adding the bias 2^63 - 1 moves small negative differences, which wrap to near 2^64, just
    // below 2^63, and small positive ones just above it. Unsigned min and max then order
    // deviations as signed values; for example, a difference of -1 becomes 2^63 - 2.
    const std::uint64_t deviation = value - line_->eval(row_) + kDeviationBias;
    min_deviation_ = std::min(min_deviation_, deviation);
    max_deviation_ = std::max(max_deviation_, deviation);
    ++row_;
  }

  std::optional<Line> line_;
  std::vector<std::uint64_t> first_values_;
  // Starts at the largest u64 so that the first deviation replaces it.
  std::uint64_t min_deviation_ = ~std::uint64_t{0};
  std::uint64_t max_deviation_ = 0;
  std::uint32_t row_ = 0;
};

}  // namespace

// ---- BlockwiseLinear ---------------------------------------------------------

IoResult<BlockwiseLinearReader> BlockwiseLinearReader::load(OwnedBytes body) {
  ByteSpan reader = body.as_slice();
  auto stats = ColumnStats::deserialize(reader);
  if (!stats) return std::unexpected(stats.error());
  // Layout after the stats: the packed residuals of all blocks, then the block metas, then a
  // little-endian u32 at the very end giving the metas' length.
  if (reader.size() < 4) {
    return std::unexpected(IoError::invalid_data("blockwise linear body shorter than its 4-byte meta length"));
  }
  const auto meta_len = common::load_le<std::uint32_t>(reader.data() + reader.size() - 4);
  // Compared against size - 4 so that meta_len + 4 cannot overflow; the check above guarantees
  // size >= 4.
  if (meta_len > reader.size() - 4) {
    return std::unexpected(IoError::invalid_data("blockwise linear meta length " + std::to_string(meta_len) +
                                                 " exceeds the " + std::to_string(reader.size() - 4) +
                                                 " bytes before it"));
  }
  const std::size_t area_len = reader.size() - 4 - meta_len;
  const OwnedBytes area = rest_after(body, reader).slice({0, area_len});
  ByteSpan metas = reader.subspan(area_len, meta_len);

  // The block count is derived from num_rows rather than stored. The 3-byte minimum bounds it
  // before reserve, so a large row count with few meta bytes fails early.
  const std::uint32_t count = num_blocks(stats->num_rows);
  // A block meta takes at least 3 bytes (two VInts and the width).
  if (count > meta_len / 3) {
    return std::unexpected(IoError::invalid_data(std::to_string(count) + " blocks do not fit " +
                                                 std::to_string(meta_len) + " meta bytes"));
  }
  std::vector<Block> blocks;
  blocks.reserve(count);
  std::uint64_t offset = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    auto line = Line::deserialize(metas);
    if (!line) return std::unexpected(line.error());
    auto width = read_width(metas);
    if (!width) return std::unexpected(width.error());
    auto unpacker = BitUnpacker::try_new(*width);
    if (!unpacker) return std::unexpected(unpacker.error());
    const std::uint32_t len =
        std::min<std::uint32_t>(kBlockwiseLinearBlockLen, stats->num_rows - k * kBlockwiseLinearBlockLen);
    if (offset + packed_len(len, *width) > area_len) {
      return std::unexpected(IoError::invalid_data("block " + std::to_string(k) + " of " + std::to_string(len) +
                                                   " values of " + std::to_string(*width) +
                                                   " bits runs past the packed area of " +
                                                   std::to_string(area_len) + " bytes"));
    }
    blocks.emplace_back(*line, offset, *width);
    // A full block of width w is 512 * w bits, which is 64 * w bytes, so the next block starts
    // there. Only the final block can be shorter, and nothing follows it.
    offset += std::uint64_t{64} * *width;
  }
  return BlockwiseLinearReader(area, *stats, std::move(blocks));
}

std::uint64_t BlockwiseLinearReader::tail_word(std::uint64_t byte) const {
  std::uint8_t tail[8] = {};
  // Copies the bytes left before the area's end into a zeroed buffer, so the little-endian load
  // reads the missing high bytes as zero. `byte` must not exceed the area's length.
  std::memcpy(tail, data_.data() + byte, data_.len() - byte);
  return common::load_le<std::uint64_t>(tail);
}

namespace {

/// The exact bounds of the codes line(j) + residual(j) of rows j_first ..
/// j_last of a block, when no step of the decoding wraps there (the product
/// j * slope stays a signed 64-bit number and the sums stay inside u64); none otherwise.
std::optional<std::pair<std::uint64_t, std::uint64_t>> block_code_bounds(const BlockwiseLinearReader::Block& block,
                                                                          std::uint32_t j_first,
                                                                          std::uint32_t j_last) {
  using common::i128;
  const auto slope = static_cast<std::int64_t>(block.line.slope);
  auto line_at = [&](std::uint32_t j) -> std::optional<i128> {
    // The product is formed in 128 bits, so a product outside i64 is reported as none instead of
    // wrapping. The line value is then the intercept plus the product shifted right by 32, as keep
    // decodes it.
    const i128 product = static_cast<i128>(j) * slope;
    if (product < INT64_MIN || product > INT64_MAX) return std::nullopt;
    return static_cast<i128>(block.line.intercept) + (static_cast<std::int64_t>(product) >> 32);
  };
  const auto first = line_at(j_first);
  const auto last = line_at(j_last);
  if (!first || !last) return std::nullopt;
  // A line is monotone in j, so its two ends bound every row between them. Residuals run from 0 up
  // to 2^width - 1, so the high bound adds the largest residual to the larger end.
  const i128 low = std::min(*first, *last);
  const std::uint8_t width = block.bit_width();
  const i128 max_residual = width == 64 ? static_cast<i128>(~std::uint64_t{0}) : (i128{1} << width) - 1;
  const i128 high = std::max(*first, *last) + max_residual;
  // Outside u64 the unsigned decoding wraps and the bounds mean nothing, so the caller decodes the
  // rows instead.
  if (low < 0 || high > static_cast<i128>(~std::uint64_t{0})) return std::nullopt;
  return std::pair{static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(high)};
}

}  // namespace

void BlockwiseLinearReader::get_row_ids_for_value_range(ValueRange<std::uint64_t> range, RowRange rows,
                                                        std::vector<RowId>& hits) const {
  const RowId end = std::min(rows.end, stats_.num_rows);
  // Every value lies in [min, max]: a range outside it matches nothing.
  if (rows.start >= end || range.low > range.high || range.high < stats_.min_value ||
      range.low > stats_.max_value) {
    return;
  }
  // v = min + gcd * u matches exactly when code_low <= u <= code_high.
  const std::uint64_t low_offset = range.low > stats_.min_value ? range.low - stats_.min_value : 0;
  const std::uint64_t code_low = low_offset / stats_.gcd + (low_offset % stats_.gcd != 0 ? 1 : 0);
  const std::uint64_t code_high = (range.high - stats_.min_value) / stats_.gcd;
  // This happens when the range falls between two codes. For example, min 100, gcd 10 and range
  // [101, 109] give code_low 1 and code_high 0.
  if (code_low > code_high) return;
  // A match is tested as u - code_low <= span. A u below code_low wraps to a huge number and
  // fails, so one unsigned compare checks both ends. For example, code_low 1 and span 2 keep u =
  // 1, 2, 3 and reject u = 0.
  const std::uint64_t span = code_high - code_low;

  const std::size_t first = hits.size();
  // hits grows by the worst case, one slot per scanned row, so the loop writes without growing the
  // vector. It is shrunk to first + kept at the end, and entries before `first` stay untouched.
  hits.resize(first + (end - rows.start));
  RowId* out = hits.data() + first;
  std::size_t kept = 0;
  const common::ByteSpan data = data_.as_slice();
  std::uint32_t unpacked[32];
  for (RowId row = rows.start; row < end;) {
    const std::uint32_t k = row / kBlockwiseLinearBlockLen;
    const Block& block = blocks_[k];
    const RowId block_start = k * kBlockwiseLinearBlockLen;
    // Each pass handles the rest of one block, with j_end clamping the final block to end. A scan
    // that starts mid-block begins at j = row - block_start.
    const std::uint32_t j_end = std::min<RowId>(kBlockwiseLinearBlockLen, end - block_start);
    const common::ByteSpan area = data.subspan(block.data_start_offset());
    const std::uint8_t width = block.bit_width();
    const BitUnpacker unpacker(width);
    std::uint32_t j = row - block_start;
    // A block whose codes all lie outside the range is skipped, one whose
    // codes all lie inside it is taken whole; the others are decoded.
    if (const auto bounds = block_code_bounds(block, j, j_end - 1)) {
      if (bounds->second < code_low || bounds->first > code_high) {
        row = block_start + j_end;
        continue;
      }
      if (bounds->first >= code_low && bounds->second <= code_high) {
        for (; j < j_end; ++j) out[kept++] = block_start + j;
        row = block_start + j_end;
        continue;
      }
    }
    // slope_acc holds j * slope modulo 2^64 and grows by slope on each keep call. keep must
    // therefore be called for rows in increasing order with no gaps.
    std::uint64_t slope_acc = block.line.slope * j;
    // Each row's slot is written and kept only when its code matches (no branch on the data).
    auto keep = [&](std::uint32_t at, std::uint64_t residual) {
      const std::uint64_t u = block.line.intercept + static_cast<std::uint64_t>(static_cast<std::int64_t>(slope_acc) >> 32) + residual;
      slope_acc += block.line.slope;
      out[kept] = block_start + at;
      kept += (u - code_low <= span) ? 1 : 0;
    };
    while (j < j_end) {
      // Whole groups of 32 rows of a width up to 32 are unpacked at once
      // (4 * width bytes each, starting on a byte since 32 * width bits is).
      if (width <= 32 && j % 32 == 0 && j + 32 <= j_end &&
          std::uint64_t{4} * width * (j / 32 + 1) <= area.size()) {
        // unpack_block32 fills 32 residuals from the group's 4 * width bytes, and the size check
        // above keeps them all inside area.
        bitpacker::unpack_block32(width, area.data() + std::size_t{4} * width * (j / 32), unpacked);
        for (std::uint32_t i = 0; i < 32; ++i) keep(j + i, unpacked[i]);
        j += 32;
      } else {
        // Rows outside full aligned groups, and all rows of widths above 32, go through the
        // per-row unpacker.
        keep(j, unpacker.get(j, area));
        ++j;
      }
    }
    row = block_start + j_end;
  }
  hits.resize(first + kept);
}

namespace {

/// Trains a line on a block and turns the block into its residuals; returns
/// the line and the width of the largest residual.
std::pair<Line, std::uint8_t> fit_block(std::vector<std::uint64_t>& block) {
  // Residuals are computed in place with wrapping subtraction. The width is the bit count of the
  // largest residual, so a single width fits the whole block.
  const Line line = Line::train(block);
  std::uint8_t width = 0;
  for (std::uint32_t j = 0; j < block.size(); ++j) {
    block[j] -= line.eval(j);
    width = std::max(width, compute_num_bits(block[j]));
  }
  return {line, width};
}

class BlockwiseLinearEstimator final : public ColumnCodecEstimator {
 public:
  BlockwiseLinearEstimator() { block_.reserve(kBlockwiseLinearBlockLen); }

  void collect(std::uint64_t value) override {
    block_.push_back(value);
    // Each full block is fitted as soon as it fills, so at most 512 values are buffered.
    if (block_.size() == kBlockwiseLinearBlockLen) flush_block_estimate();
  }
  // Fits the final partial block, if there is one.
  void finalize() override { flush_block_estimate(); }

  std::optional<std::uint64_t> estimate(const ColumnStats& stats) const override {
    // The 4 counts the trailing meta-length word.
    std::uint64_t estimate = 4 + stats.num_bytes() + meta_bytes_ + packed_bytes_;
    if (stats.gcd > 1) {
      // Packing codes rather than values saves about log2(gcd) bits a value
      // over the bit-packed estimate, which this one is compared with.
      const float bits = std::floor(std::log2(static_cast<float>(stats.gcd)));
      // collect sees raw values, not values divided by gcd, so about floor(log2 gcd) bits per row
      // are removed here. For example, gcd 8 over 1000 rows gives 3 * 1000 / 8 = 375 bytes.
      const auto gain = static_cast<std::uint64_t>(bits * static_cast<float>(stats.num_rows) * 0.125f);
      // Clamps at 0 instead of wrapping when the gain exceeds the estimate.
      estimate = estimate > gain ? estimate - gain : 0;
    }
    return estimate;
  }

  IoResult<void> serialize(const ColumnStats& stats, ValueIterator<std::uint64_t>& values,
                           common::Write& output) const override {
    if (auto r = stats.serialize(output); !r) return r;
    const std::uint32_t count = num_blocks(stats.num_rows);
    std::vector<std::uint8_t> metas;
    std::vector<std::uint64_t> block;
    block.reserve(kBlockwiseLinearBlockLen);
    BitPacker packer;
    std::uint32_t written = 0;
    for (;;) {
      block.clear();
      while (block.size() < kBlockwiseLinearBlockLen) {
        auto v = values.next();
        if (!v) break;
        // serialize packs normalised codes, matching the reader's min + gcd * (line + residual)
        // decoding.
        block.push_back(normalise(*v, stats));
      }
      if (block.empty()) break;
      // All blocks share one packed stream. A full block is 64 * width bytes, so each block begins
      // at the offset load recomputes.
      const auto [line, width] = fit_block(block);
      for (const std::uint64_t residual : block) {
        if (auto r = packer.write(residual, width, output); !r) return r;
      }
      line.serialize_into(metas);
      metas.push_back(width);
      ++written;
    }
    // The iterator must yield exactly num_rows values, because load derives the block count from
    // num_rows.
    common::check(written == count, "the values yield num_rows items");
    if (auto r = packer.close(output); !r) return r;
    // The metas' length goes last, because the reader finds the metas by reading back from the
    // end.
    common::append_le<std::uint32_t>(metas, static_cast<std::uint32_t>(metas.size()));
    return output.write_all(metas);
  }

 private:
  void flush_block_estimate() {
    if (block_.empty()) return;
    const auto [line, width] = fit_block(block_);
    packed_bytes_ += packed_len(block_.size(), width);
    meta_bytes_ += line.num_bytes() + 1;
    block_.clear();
  }

  std::vector<std::uint64_t> block_;
  std::uint64_t packed_bytes_ = 0;
  std::uint64_t meta_bytes_ = 0;
};

}  // namespace

std::unique_ptr<ColumnCodecEstimator> make_estimator(CodecType codec) {
  switch (codec) {
    case CodecType::Bitpacked:
      return std::make_unique<BitpackedCodecEstimator>();
    case CodecType::Linear:
      return std::make_unique<LinearCodecEstimator>();
    case CodecType::BlockwiseLinear:
      return std::make_unique<BlockwiseLinearEstimator>();
  }
  // Reached only for a value that is none of the listed enumerators.
  common::panic("unknown codec type");
}

}  // namespace sarvik::columnar
