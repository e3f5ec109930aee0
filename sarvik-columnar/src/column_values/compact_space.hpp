#pragma once
// The compact space of an address column: the value ranges that hold its
// values, each mapped onto consecutive compact codes from 1; the builder that
// chooses the blanks between them; and the reader of the packed codes.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "sarvik/bitpacker/bit_packer.hpp"
#include "sarvik/bitpacker/bit_unpacker.hpp"
#include "sarvik/bitpacker/compute_num_bits.hpp"
#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/columnar/column_values/u128_codec.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/u128.hpp"
#include "sarvik/common/vint.hpp"

namespace sarvik::columnar {

using common::u128;

/// What a blank costs in the footer, weighed against the bits it saves on every value.
inline constexpr std::uint32_t kCostPerBlankInBits = 36;

/// The values start ..= end map to the codes compact_start + (v - start).
struct RangeMapping {
  u128 start = 0;
  u128 end = 0;
  std::uint32_t compact_start = 0;

  [[nodiscard]] std::uint32_t compact_end() const {
    return compact_start + static_cast<std::uint32_t>(end - start);
  }
  friend bool operator==(const RangeMapping&, const RangeMapping&) = default;
};

/// An inclusive range of values that no row holds.
struct Blank {
  u128 start = 0;
  u128 end = 0;
  friend bool operator==(const Blank&, const Blank&) = default;
};

/// The ranges of one column, sorted by start and disjoint; the first starts at code 1.
class CompactSpace {
 public:
  CompactSpace() = default;
  explicit CompactSpace(std::vector<RangeMapping> ranges) : ranges_(std::move(ranges)) {}

  /// The code of `value`, or (unexpected) the position of the first range
  /// whose start is above it when no range holds it.
  [[nodiscard]] std::expected<std::uint32_t, std::size_t> u128_to_compact(u128 value) const;
  /// The value of `code`: the last range starting at or below the code. Total
  /// for any code (codes read from damaged files): below the first range gives
  /// its start, past the end of the space saturates at 2^128 - 1.
  [[nodiscard]] u128 compact_to_u128(std::uint32_t code) const;
  /// The compact end of the last range; 1 when there is none.
  [[nodiscard]] u128 amplitude_compact_space() const {
    return ranges_.empty() ? 1 : ranges_.back().compact_end();
  }
  [[nodiscard]] const std::vector<RangeMapping>& ranges() const { return ranges_; }

  /// VInt range count, then per range VIntU128 (start - previous end) and VIntU128 (end - start).
  void serialize_into(std::vector<std::uint8_t>& out) const;
  [[nodiscard]] static common::IoResult<CompactSpace> deserialize(common::ByteSpan& reader);

 private:
  std::vector<RangeMapping> ranges_;
};

/// The complement of `blanks` as ranges (a single range 0 ..= 0 when nothing
/// is covered). Blanks that overlap or touch are a broken invariant.
[[nodiscard]] CompactSpace finish_compact_space(std::vector<Blank> blanks);

/// Chooses the blanks of the sorted distinct `values` (out of `total_num_values`
/// rows) and builds the space: the outer blanks always; a gap of 3 or more
/// values when, together with the gaps staged before it, it saves more bits
/// over all values than `cost_per_blank` bits per blank.
[[nodiscard]] CompactSpace get_compact_space(std::span<const u128> values, std::uint32_t total_num_values,
                                             std::uint32_t cost_per_blank);

/// The packed compact codes of a column and the footer's space.
class CompactSpaceDecompressor final : public ColumnValuesDefaults<CompactSpaceDecompressor, u128> {
 public:
  /// `bytes` are those after the codec byte: packed codes, footer, footer length.
  [[nodiscard]] static common::IoResult<CompactSpaceDecompressor> open(common::OwnedBytes bytes);

  [[nodiscard]] std::uint32_t code(RowId row) const {
    return static_cast<std::uint32_t>(unpacker_.get(row, data_.as_slice()));
  }
  [[nodiscard]] u128 get_val(RowId row) const override { return space_.compact_to_u128(code(row)); }
  /// Rows of `rows` whose value lies in the range; replaces the content of
  /// `hits`, or leaves it as it is when no value can match.
  void get_row_ids_for_value_range(ValueRange<u128> range, RowRange rows, std::vector<RowId>& hits) const override;
  [[nodiscard]] u128 min_value() const override { return min_value_; }
  [[nodiscard]] u128 max_value() const override { return max_value_; }
  [[nodiscard]] RowId num_vals() const override { return num_vals_; }

  [[nodiscard]] const CompactSpace& space() const { return space_; }
  [[nodiscard]] std::uint8_t num_bits() const { return unpacker_.bit_width(); }

 private:
  CompactSpaceDecompressor(common::OwnedBytes data, bitpacker::BitUnpacker unpacker, u128 min_value, u128 max_value,
                           CompactSpace space, RowId num_vals)
      : data_(std::move(data)),
        unpacker_(unpacker),
        min_value_(min_value),
        max_value_(max_value),
        space_(std::move(space)),
        num_vals_(num_vals) {}

  common::OwnedBytes data_;
  bitpacker::BitUnpacker unpacker_;
  u128 min_value_;
  u128 max_value_;
  CompactSpace space_;
  RowId num_vals_;
};

/// A decompressor seen as its compact codes.
class CompactSpaceU64Accessor final : public ColumnValuesDefaults<CompactSpaceU64Accessor, std::uint64_t> {
 public:
  explicit CompactSpaceU64Accessor(CompactSpaceDecompressor decompressor);

  [[nodiscard]] std::uint64_t get_val(RowId row) const override { return decompressor_.code(row); }
  /// Bounds are codes (their low 32 bits; a low bound of 0 counts as 1),
  /// searched as the values they stand for.
  void get_row_ids_for_value_range(ValueRange<std::uint64_t> range, RowRange rows,
                                   std::vector<RowId>& hits) const override;
  [[nodiscard]] std::uint64_t min_value() const override { return min_code_; }
  [[nodiscard]] std::uint64_t max_value() const override { return max_code_; }
  [[nodiscard]] RowId num_vals() const override { return decompressor_.num_vals(); }

 private:
  CompactSpaceDecompressor decompressor_;
  std::uint64_t min_code_;
  std::uint64_t max_code_;
};

/// Writes the column of `values` (walked twice) in the compact-space form.
[[nodiscard]] common::IoResult<void> serialize_compact_space(const Iterable<u128>& values, common::Write& output);

}  // namespace sarvik::columnar
