// Fuzz target: a block of u64 column values opened as a column reader opens
// it, then read, iterated and range-searched within its rows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/columnar/column_values/u64_codec.hpp"
#include "sarvik/common/owned_bytes.hpp"

namespace {

namespace columnar = sarvik::columnar;

/// Rows read per input: a valid constant column may have 2^32 - 1 rows and no bytes.
constexpr columnar::RowId kMaxRows = 1 << 14;

template <class T>
void exercise(const std::uint8_t* data, std::size_t size) {
  auto column = columnar::load_u64_based_column_values<T>(
      sarvik::common::OwnedBytes(std::vector<std::uint8_t>(data, data + size)));
  if (!column) return;
  const columnar::ColumnValues<T>& values = **column;
  const columnar::RowId rows = std::min(values.num_vals(), kMaxRows);
  std::vector<T> read(rows);
  for (columnar::RowId r = 0; r < rows; ++r) read[r] = values.get_val(r);
  std::vector<T> range(std::min<columnar::RowId>(rows, 64));
  values.get_range(0, range);
  if (!std::equal(range.begin(), range.end(), read.begin())) std::abort();
  auto iter = values.iter();
  for (columnar::RowId r = 0; r < rows; ++r) {
    auto v = iter->next();
    if (!v || !(*v == read[r])) std::abort();
  }
  if (rows == 0) return;
  const T low = std::min(read.front(), read[rows / 2]);
  const T high = std::max(read.front(), read[rows / 2]);
  std::vector<columnar::RowId> hits;
  values.get_row_ids_for_value_range({low, high}, {rows / 3, rows}, hits);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (hits[i] < rows / 3 || hits[i] >= rows || (i > 0 && hits[i] <= hits[i - 1])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  exercise<std::uint64_t>(data, size);
  exercise<std::int64_t>(data, size);
  return 0;
}
