/*
 * Fits a 32.32 fixed-point Line through a column's first and last values, then picks the intercept
 * so that each value minus the line is a non-negative wrapping offset; Line::deserialize reads one
 * back.
 */
#include "line.hpp"

namespace sarvik::columnar {

namespace {

constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;

// A wrapped difference of 2^63 + 1 or more counts as a descent. Differences of 2^32 or more give
// slope 0 so the shift by 32 cannot overflow; e.g. 10 to 20 over m = 5 gives (10 << 32) / 5, a
// rise of 2 per row.
std::uint64_t compute_slope(std::uint64_t first, std::uint64_t last, std::uint32_t m) {
  const std::uint64_t dy = last - first;
  if (dy >= kHalf + 1) {
    const std::uint64_t fall = first - last;
    if (fall >= kTwo32) return 0;
    return ~std::uint64_t{0} - (fall << 32) / m;
  }
  if (dy >= kTwo32) return 0;
  return (dy << 32) / m;
}

template <class Get>
Line train_line(RowId n, Get get) {
  common::check(n > 0, "a line needs at least one value");
  const std::uint32_t m = n - 1;
  // A single value gets the zero line, so its residual is the value itself.
  if (m == 0) return Line{};
  const std::uint64_t first = get(0);
  Line line{compute_slope(first, get(m), m), 0};
  // The intercept is the residual that is smallest in the order that starts
  // just below `first`, so that every residual is a non-negative offset from it.
  const std::uint64_t shift = first - (kTwo32 - 1);
  std::uint64_t best_key = get(0) - line.eval(0) - shift;
  std::uint64_t best = get(0) - line.eval(0);
  for (RowId i = 1; i < n; ++i) {
    const std::uint64_t r = get(i) - line.eval(i);
    const std::uint64_t key = r - shift;
    if (key < best_key) {
      best_key = key;
      best = r;
    }
  }
  line.intercept = best;
  return line;
}

}  // namespace

Line Line::train(const ColumnValues<std::uint64_t>& values) {
  return train_line(values.num_vals(), [&](RowId i) { return values.get_val(i); });
}

Line Line::train(std::span<const std::uint64_t> values) {
  return train_line(static_cast<RowId>(values.size()), [&](RowId i) { return values[i]; });
}

// Reads slope then intercept, the order serialize_into writes them.
common::IoResult<Line> Line::deserialize(common::ByteSpan& reader) {
  auto slope = common::VInt::deserialize_u64(reader);
  if (!slope) return std::unexpected(slope.error());
  auto intercept = common::VInt::deserialize_u64(reader);
  if (!intercept) return std::unexpected(intercept.error());
  return Line{*slope, *intercept};
}

}  // namespace sarvik::columnar
