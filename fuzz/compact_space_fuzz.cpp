// Fuzz target: an address column opened both ways a column reader opens it
// (as addresses and as compact codes), then read and range-searched.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/columnar/column_values/u128_codec.hpp"
#include "sarvik/common/owned_bytes.hpp"

namespace {

namespace columnar = sarvik::columnar;
using sarvik::common::Ipv6Addr;

// Caps the rows read per input at 16384, since the loops below run up to the column's own reported
// value count, which comes from the input bytes.
constexpr columnar::RowId kMaxRows = 1 << 14;

// Aborts if any returned row id lies outside [rows.start, rows.end) or if the hits are not
// strictly increasing, so both duplicates and out-of-order ids fail; an empty result always
// passes.
template <class T>
void check_hits(const columnar::ColumnValues<T>& values, const T& low, const T& high, columnar::RowRange rows) {
  std::vector<columnar::RowId> hits;
  values.get_row_ids_for_value_range({low, high}, rows, hits);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (hits[i] < rows.start || hits[i] >= rows.end || (i > 0 && hits[i] <= hits[i - 1])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const sarvik::common::OwnedBytes bytes(std::vector<std::uint8_t>(data, data + size));
  if (auto codes = columnar::open_u128_as_compact_u64(bytes)) {
    const auto& values = **codes;
    const columnar::RowId rows = std::min(values.num_vals(), kMaxRows);
    std::uint64_t max_code = 0;
    // The largest code actually read in the capped rows, so that [0, max_code] covers every value
    // seen.
    for (columnar::RowId r = 0; r < rows; ++r) max_code = std::max(max_code, values.get_val(r));
    check_hits<std::uint64_t>(values, 0, max_code, {0, rows});
    // Searches only the back half of the rows: rows = 5 gives {2, 5}, and rows = 0 gives the empty
    // range {0, 0}.
    check_hits<std::uint64_t>(values, values.min_value(), values.max_value(), {rows / 2, rows});
  }
  if (auto addresses = columnar::open_u128_mapped(bytes)) {
    const auto& values = **addresses;
    const columnar::RowId rows = std::min(values.num_vals(), kMaxRows);
    for (columnar::RowId r = 0; r < rows; ++r) (void)values.get_val(r);
    check_hits(values, values.min_value(), values.max_value(), {0, rows});
    // Spans the whole 128-bit space, from zero to all ones, so every stored address falls inside
    // the range.
    check_hits(values, Ipv6Addr::from_u128(0), Ipv6Addr::from_u128(~sarvik::common::u128{0}), {0, rows});
    // A range whose low and high are the same value, taken from row 0; the guard is needed because
    // an empty column has no row 0.
    if (rows > 0) check_hits(values, values.get_val(0), values.get_val(0), {0, rows});
  }
  return 0;
}
