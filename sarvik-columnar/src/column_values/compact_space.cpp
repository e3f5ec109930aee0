/*
 * Encodes a column of 128-bit values (IPv6 addresses are converted to them first) by mapping each
 * value to a dense 32-bit code, bit-packing the codes, and reading such columns back. The writer
 * walks the values twice. The first walk collects the sorted distinct values, from which
 * get_compact_space picks the blanks worth removing and finish_compact_space turns their
 * complement into ranges with consecutive codes from 1. The second walk packs each value's code. A
 * footer after the packed codes holds min, max, count, width and the ranges, followed by its own
 * length so the reader can find it from the end. CompactSpaceDecompressor turns codes back into
 * values and value ranges into code-range scans, and CompactSpaceU64Accessor exposes the raw
 * codes.
 */
#include "compact_space.hpp"

#include <bit>
#include <limits>
#include <queue>

#include "sarvik/columnar/column_values/monotonic_mapping.hpp"
#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/endian.hpp"
#include "u64_codecs.hpp"

namespace sarvik::columnar {

using bitpacker::BitPacker;
using bitpacker::BitUnpacker;
using bitpacker::compute_num_bits;
using common::ByteSpan;
using common::IoError;
using common::IoResult;
using common::OwnedBytes;
using common::VInt;
using common::VIntU128;

namespace {

// All 128 bits set, the top of the value domain: the end of the outer blank above max and the
// saturated result of compact_to_u128.
constexpr u128 kU128Max = ~u128{0};

/// The number of significant bits of `v` (0 for 0).
std::uint32_t significant_bits(u128 v) {
  // Counts per 64-bit half; e.g. 2^64 has high half 1, giving 128 - 63 = 65, and 5 gives 3.
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 128 - static_cast<std::uint32_t>(std::countl_zero(high));
  return 64 - static_cast<std::uint32_t>(std::countl_zero(static_cast<std::uint64_t>(v)));
}

}  // namespace

// ---- CompactSpace ------------------------------------------------------------

std::expected<std::uint32_t, std::size_t> CompactSpace::u128_to_compact(u128 value) const {
  // Finds the first range starting above value; only its predecessor can hold value. With ranges
  // 10..=19 (codes 1..=10) and 30..=39 (codes 11..=20), 35 maps to 11 + 5 = 16, 25 yields
  // unexpected(1), 5 yields unexpected(0), and 45 yields unexpected(2), the range count.
  const auto above = std::upper_bound(ranges_.begin(), ranges_.end(), value,
                                      [](u128 v, const RangeMapping& r) { return v < r.start; });
  const auto position = static_cast<std::size_t>(above - ranges_.begin());
  if (position > 0) {
    const RangeMapping& r = ranges_[position - 1];
    if (value <= r.end) return r.compact_start + static_cast<std::uint32_t>(value - r.start);
  }
  return std::unexpected(position);
}

u128 CompactSpace::compact_to_u128(std::uint32_t code) const {
  if (ranges_.empty()) return 0;
  // Searches by compact_start, which grows with the range index because codes are handed out in
  // range order; with the ranges above, code 12 picks range 1 and gives 30 + 1 = 31.
  const auto above = std::upper_bound(ranges_.begin(), ranges_.end(), code,
                                      [](std::uint32_t c, const RangeMapping& r) { return c < r.compact_start; });
  // Only codes below the first compact_start, such as 0, get here.
  if (above == ranges_.begin()) return ranges_.front().start;
  const RangeMapping& r = *(above - 1);
  const u128 value = r.start + (code - r.compact_start);
  // The addition wraps when a code runs far past the end of the last range; a result below start
  // reveals the wrap.
  return value < r.start ? kU128Max : value;
}

void CompactSpace::serialize_into(std::vector<std::uint8_t>& out) const {
  // Deltas stay small when ranges lie close together; e.g. 10..=19 and 30..=39 are written as 2,
  // 10, 9, 11, 9.
  VInt::serialize_into_vec(ranges_.size(), out);
  u128 prev_end = 0;
  for (const RangeMapping& r : ranges_) {
    common::serialize_vint_u128(r.start - prev_end, out);
    common::serialize_vint_u128(r.end - r.start, out);
    prev_end = r.end;
  }
}

IoResult<CompactSpace> CompactSpace::deserialize(ByteSpan& reader) {
  auto count = VInt::deserialize_u64(reader);
  if (!count) return std::unexpected(count.error());
  std::vector<RangeMapping> ranges;
  // Each range takes at least two bytes.
  ranges.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, reader.size() / 2)));
  u128 prev_end = 0;
  // Codes are not stored. They are rebuilt exactly as finish_compact_space assigns them: from 1,
  // advancing by each range's length.
  std::uint32_t compact_start = 1;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto start_delta = VIntU128::deserialize(reader);
    if (!start_delta) return std::unexpected(start_delta.error());
    auto len = VIntU128::deserialize(reader);
    if (!len) return std::unexpected(len.error());
    RangeMapping r;
    r.start = prev_end + start_delta->val();
    r.end = r.start + len->val();
    r.compact_start = compact_start;
    compact_start += static_cast<std::uint32_t>(len->val() + 1);
    prev_end = r.end;
    ranges.push_back(r);
  }
  return CompactSpace(std::move(ranges));
}

CompactSpace finish_compact_space(std::vector<Blank> blanks) {
  // Sorting by start lets each gap between neighbouring blanks become one range, with the ranges
  // in ascending order.
  std::sort(blanks.begin(), blanks.end(), [](const Blank& a, const Blank& b) { return a.start < b.start; });
  std::vector<RangeMapping> ranges;
  if (!blanks.empty()) {
    if (blanks.front().start != 0) ranges.push_back({0, blanks.front().start - 1, 0});
    for (std::size_t i = 1; i < blanks.size(); ++i) {
      const Blank& l = blanks[i - 1];
      const Blank& r = blanks[i];
      // Neighbouring blanks must leave at least one value between them, so the range l.end + 1 ..=
      // r.start - 1 is never empty.
      common::check(l.end < r.start && r.start - l.end >= 2, "overlapping or adjacent ranges detected");
      ranges.push_back({l.end + 1, r.start - 1, 0});
    }
    if (blanks.back().end != kU128Max) ranges.push_back({blanks.back().end + 1, kU128Max, 0});
  }
  // When no range was produced, including when blanks is empty, a single range 0 ..= 0 is used, so
  // value 0 has code 1 and the amplitude is 1.
  if (ranges.empty()) ranges.push_back({0, 0, 0});
  // Code 0 is left to no value; e.g. blanks 0..=9 and 20..=2^128-1 give the single range 10..=19
  // with codes 1..=10.
  std::uint32_t compact_start = 1;
  for (RangeMapping& r : ranges) {
    r.compact_start = compact_start;
    compact_start += static_cast<std::uint32_t>(r.end - r.start + 1);
  }
  return CompactSpace(std::move(ranges));
}

CompactSpace get_compact_space(std::span<const u128> values, std::uint32_t total_num_values,
                               std::uint32_t cost_per_blank) {
  if (values.empty()) return finish_compact_space({});
  const u128 min = values.front();
  const u128 max = values.back();

  // Candidate gaps, by the index of their lower neighbour, largest first.
  auto gap_size = [&](std::uint32_t i) { return values[i + 1] - values[i] - 1; };
  // Orders indices by gap size, so the max-heap below yields the widest gap first.
  auto smaller = [&](std::uint32_t a, std::uint32_t b) { return gap_size(a) < gap_size(b); };
  std::vector<std::uint32_t> gaps;
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    // A difference of 4 or more means at least 3 missing values between neighbours; smaller gaps
    // are never considered.
    if (values[i + 1] - values[i] >= 4) gaps.push_back(static_cast<std::uint32_t>(i));
  }
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(smaller)> heap(smaller, std::move(gaps));

  std::vector<Blank> chosen;
  // The outer blanks below min and above max are always kept, since no value lies there.
  if (min != 0) chosen.push_back({0, min - 1});
  if (max != kU128Max) chosen.push_back({max + 1, kU128Max});

  // amplitude counts the values from min to max inclusive (saturated when that count is 2^128) and
  // shrinks by each committed gap; bits is its width.
  u128 amplitude = max - min == kU128Max ? kU128Max : max - min + 1;
  std::uint32_t bits = significant_bits(amplitude);
  // staged holds popped gaps not yet committed; they are taken only once their combined removal
  // lowers the width enough to pay for them.
  std::vector<Blank> staged;
  u128 staged_sum = 0;
  while (!heap.empty()) {
    const std::uint32_t i = heap.top();
    heap.pop();
    staged.push_back({values[i] + 1, values[i + 1] - 1});
    staged_sum += gap_size(i);
    const u128 new_amplitude = amplitude - staged_sum;
    const std::uint32_t new_bits = significant_bits(new_amplitude);
    // A gap that leaves the width unchanged stays staged and is weighed together with the gaps
    // that follow.
    if (new_bits == bits) continue;
    // Above 32 bits, gaps are taken whatever they cost. Otherwise staged blanks cost
    // cost_per_blank bits each against total_num_values times the bits saved; e.g. with 10 rows,
    // one blank at 36 bits saving 1 bit gives 36 >= 10, so it stays staged.
    if (bits <= 32 && static_cast<std::uint64_t>(staged.size()) * cost_per_blank >=
                          static_cast<std::uint64_t>(total_num_values) * (bits - new_bits)) {
      continue;
    }
    // Committing moves every staged gap into chosen and resets the tally, so later gaps are
    // weighed against the new width.
    amplitude = new_amplitude;
    bits = new_bits;
    chosen.insert(chosen.end(), staged.begin(), staged.end());
    staged.clear();
    staged_sum = 0;
  }
  // Fails when the codes would still need more than 32 bits after every eligible gap has been
  // considered.
  common::check(bits <= 32, "compact space amplitude fits 32 bits");
  // chosen is empty only when min is 0, max is 2^128 - 1 and nothing was committed; staged.front()
  // is then the widest gap, by heap order.
  if (chosen.empty() && !staged.empty()) chosen.push_back(staged.front());
  return finish_compact_space(std::move(chosen));
}

// ---- Writing -----------------------------------------------------------------

namespace {

/// Sorted distinct values, deduplicated whenever the buffer doubles so that
/// memory follows the number of distinct values.
class DistinctValues {
 public:
  // Appends without a duplicate check. At the threshold it sorts and deduplicates, then sets the
  // next threshold to twice the surviving count, never below kMinBuffer.
  void insert(u128 v) {
    values_.push_back(v);
    if (values_.size() >= compact_at_) {
      compact();
      compact_at_ = std::max<std::size_t>(kMinBuffer, 2 * values_.size());
    }
  }
  // Returns the final sorted, duplicate-free values by moving the buffer out.
  std::vector<u128> take() {
    compact();
    return std::move(values_);
  }

 private:
  static constexpr std::size_t kMinBuffer = 4096;
  void compact() {
    std::sort(values_.begin(), values_.end());
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
  }

  std::vector<u128> values_;
  std::size_t compact_at_ = kMinBuffer;
};

}  // namespace

// values must yield the same sequence on both walks; a value in the second walk that was not seen
// in the first makes the call fail with invalid_data.
IoResult<void> serialize_compact_space(const Iterable<u128>& values, common::Write& output) {
  // count includes duplicates; it weighs the blank cost and is written to both header and footer.
  std::uint32_t count = 0;
  DistinctValues distinct;
  {
    auto iter = values.boxed_iter();
    while (auto v = iter->next()) {
      distinct.insert(*v);
      ++count;
    }
  }
  const std::vector<u128> sorted = distinct.take();
  // An empty column gets min = max = 0, whose space is 0 ..= 0, so 0 maps to code 1, which equals
  // the amplitude, and the checks below hold.
  const u128 min = sorted.empty() ? 0 : sorted.front();
  const u128 max = sorted.empty() ? 0 : sorted.back();
  const CompactSpace space = get_compact_space(sorted, count, kCostPerBlankInBits);
  const u128 amplitude = space.amplitude_compact_space();
  // Codes run over 1 ..= amplitude, so the amplitude's bit count fits every code.
  const std::uint8_t width = compute_num_bits(static_cast<std::uint64_t>(amplitude));
  const auto max_code = space.u128_to_compact(max);
  common::check(max_code.has_value(), "could not convert max value to compact space");
  // The max value takes the last code because the last range ends at max, which ties the width to
  // the largest code written.
  common::check(*max_code == amplitude, "max value maps to the amplitude");

  std::vector<std::uint8_t> header;
  VInt::serialize_into_vec(count, header);
  header.push_back(kCompactSpaceCodecCode);
  if (auto r = output.write_all(header); !r) return r;

  BitPacker packer;
  auto iter = values.boxed_iter();
  while (auto v = iter->next()) {
    const auto code = space.u128_to_compact(*v);
    if (!code) {
      return std::unexpected(IoError::invalid_data("Could not convert value to compact_space. This is a bug."));
    }
    if (auto r = packer.write(*code, width, output); !r) return r;
  }
  if (auto r = packer.close(output); !r) return r;

  // The footer begins with eight zero flag bytes, which open skips.
  std::vector<std::uint8_t> footer(8, 0);  // flags, always 0
  common::serialize_vint_u128(min, footer);
  common::serialize_vint_u128(max, footer);
  common::serialize_vint_u128(count, footer);
  footer.push_back(width);
  space.serialize_into(footer);
  // The size is taken before the length itself is appended, so the stored length excludes these 4
  // bytes, as open expects.
  common::append_le<std::uint32_t>(footer, static_cast<std::uint32_t>(footer.size()));
  return output.write_all(footer);
}

namespace {

// Adapts an address iterable to u128 values; it keeps a reference to inner and must not outlive
// it.
class AddressesAsU128 final : public Iterable<u128> {
 public:
  explicit AddressesAsU128(const Iterable<common::Ipv6Addr>& inner) : inner_(inner) {}
  BoxedIter<u128> boxed_iter() const override { return std::make_unique<Iter>(inner_.boxed_iter()); }

 private:
  class Iter final : public ValueIterator<u128> {
   public:
    explicit Iter(BoxedIter<common::Ipv6Addr> inner) : inner_(std::move(inner)) {}
    std::optional<u128> next() override {
      auto v = inner_->next();
      if (!v) return std::nullopt;
      return common::to_u128(*v);
    }

   private:
    BoxedIter<common::Ipv6Addr> inner_;
  };

  const Iterable<common::Ipv6Addr>& inner_;
};

}  // namespace

IoResult<void> serialize_column_values_u128(const Iterable<common::Ipv6Addr>& values, common::Write& output) {
  // The adapter is a temporary that lives through the call, which walks it twice.
  return serialize_compact_space(AddressesAsU128(values), output);
}

// ---- Reading -----------------------------------------------------------------

IoResult<CompactSpaceDecompressor> CompactSpaceDecompressor::open(OwnedBytes bytes) {
  if (bytes.len() < 4) {
    return std::unexpected(IoError::invalid_data("compact space column shorter than its 4-byte footer length"));
  }
  // The last 4 bytes give the footer length; the packed codes are everything before the footer.
  const auto footer_len = common::load_le<std::uint32_t>(bytes.data() + bytes.len() - 4);
  if (footer_len > bytes.len() - 4) {
    return std::unexpected(IoError::invalid_data("compact space footer length " + std::to_string(footer_len) +
                                                 " exceeds the " + std::to_string(bytes.len() - 4) +
                                                 " bytes before it"));
  }
  const std::size_t area_len = bytes.len() - 4 - footer_len;
  ByteSpan footer = bytes.as_slice().subspan(area_len, footer_len);
  // Each read advances footer, so fields must be read in the writer's order: flags, min, max,
  // count, width, space.
  if (footer.size() < 8) return std::unexpected(IoError::unexpected_eof());
  footer = footer.subspan(8);  // flags, always 0
  auto min_value = VIntU128::deserialize(footer);
  if (!min_value) return std::unexpected(min_value.error());
  auto max_value = VIntU128::deserialize(footer);
  if (!max_value) return std::unexpected(max_value.error());
  auto num_vals = VIntU128::deserialize(footer);
  if (!num_vals) return std::unexpected(num_vals.error());
  auto width = common::deserialize<std::uint8_t>(footer);
  if (!width) return std::unexpected(width.error());
  auto space = CompactSpace::deserialize(footer);
  if (!space) return std::unexpected(space.error());

  auto unpacker = BitUnpacker::try_new(*width);
  if (!unpacker) return std::unexpected(unpacker.error());
  const auto rows = static_cast<RowId>(num_vals->val());
  const OwnedBytes area = bytes.slice({0, area_len});
  // Checks that the packed area can hold rows codes of width bits before any row is read.
  if (auto ok = check_packed_area(area.as_slice(), rows, *width); !ok) return std::unexpected(ok.error());
  // The U64 accessor derives its bounds from the codes of min and max, so both must lie in a
  // range.
  if (!space->u128_to_compact(min_value->val()) || !space->u128_to_compact(max_value->val())) {
    return std::unexpected(IoError::invalid_data("compact space does not hold the column's min and max values"));
  }
  return CompactSpaceDecompressor(area, *unpacker, min_value->val(), max_value->val(), std::move(*space), rows);
}

void CompactSpaceDecompressor::get_row_ids_for_value_range(ValueRange<u128> range, RowRange rows,
                                                           std::vector<RowId>& hits) const {
  const auto& ranges = space_.ranges();
  if (range.high < range.low || ranges.empty()) return;
  const auto from = space_.u128_to_compact(range.low);
  const auto to = space_.u128_to_compact(range.high);
  // Both bounds in the same blank (or both below the first range or above the
  // last): nothing matches. Tested before the neighbouring ranges are read,
  // which then exist.
  if (!from && !to && from.error() == to.error()) return;
  // A bound that falls in a blank is moved inward: a low bound to the first code of the next
  // range, a high bound to the last code of the previous range; e.g. with the ranges above, 25 ..=
  // 35 becomes codes 11 ..= 16.
  const std::uint32_t code_low = from ? *from : ranges[from.error()].compact_start;
  const std::uint32_t code_high = to ? *to : ranges[to.error() - 1].compact_end();
  // Rows past the end of the column are dropped from the scan.
  const RowId end = std::min(rows.end, num_vals_);
  unpacker_.get_ids_for_value_range(code_low, code_high, rows.start, end, data_.as_slice(), hits);
}

// decompressor_ is declared before the two code fields, so it is initialized when they are
// computed; reordering the members would break this. open has already checked that min and max
// have codes.
CompactSpaceU64Accessor::CompactSpaceU64Accessor(CompactSpaceDecompressor decompressor)
    : decompressor_(std::move(decompressor)),
      min_code_(decompressor_.space().u128_to_compact(decompressor_.min_value()).value_or(0)),
      max_code_(decompressor_.space().u128_to_compact(decompressor_.max_value()).value_or(0)) {}

void CompactSpaceU64Accessor::get_row_ids_for_value_range(ValueRange<std::uint64_t> range, RowRange rows,
                                                          std::vector<RowId>& hits) const {
  // Code 0 stands for no value, so the low bound starts at 1; the codes are turned into values and
  // searched through the decompressor, which maps them back to codes.
  const auto low_code = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(range.low));
  const auto high_code = static_cast<std::uint32_t>(range.high);
  const CompactSpace& space = decompressor_.space();
  decompressor_.get_row_ids_for_value_range({space.compact_to_u128(low_code), space.compact_to_u128(high_code)},
                                            rows, hits);
}

namespace {

// Skips the header's row count, which the footer repeats, and checks the codec byte; the rest goes
// to CompactSpaceDecompressor::open.
IoResult<CompactSpaceDecompressor> open_decompressor(OwnedBytes bytes) {
  ByteSpan reader = bytes.as_slice();
  if (auto n = VInt::deserialize_u64(reader); !n) return std::unexpected(n.error());
  auto code = common::deserialize<std::uint8_t>(reader);
  if (!code) return std::unexpected(code.error());
  if (*code != kCompactSpaceCodecCode) {
    return std::unexpected(IoError::invalid_data("Unknown code `" + std::to_string(*code) + ".`"));
  }
  // reader.size() is what remains after the header, so the slice starts just past the codec byte.
  return CompactSpaceDecompressor::open(bytes.slice({bytes.len() - reader.size(), bytes.len()}));
}

}  // namespace

IoResult<SharedColumnValues<common::Ipv6Addr>> open_u128_mapped(OwnedBytes bytes) {
  auto decompressor = open_decompressor(std::move(bytes));
  if (!decompressor) return std::unexpected(decompressor.error());
  // Presents each stored u128 through InternalToValue<common::Ipv6Addr> when read.
  return std::make_shared<const MonotonicMappingColumn<CompactSpaceDecompressor, InternalToValue<common::Ipv6Addr>>>(
      std::move(*decompressor));
}

IoResult<SharedColumnValues<std::uint64_t>> open_u128_as_compact_u64(OwnedBytes bytes) {
  auto decompressor = open_decompressor(std::move(bytes));
  if (!decompressor) return std::unexpected(decompressor.error());
  // Exposes the compact codes themselves as u64 values.
  return std::make_shared<const CompactSpaceU64Accessor>(std::move(*decompressor));
}

}  // namespace sarvik::columnar
