// Fuzz target: a column index opened as a column reader opens it, then asked
// every question the readers and the range queries ask, with the answers
// checked against each other.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "sarvik/columnar/column_index/column_index.hpp"
#include "sarvik/common/owned_bytes.hpp"

namespace {

namespace columnar = sarvik::columnar;
using columnar::RowId;

constexpr RowId kMaxRows = 1 << 17;
constexpr std::size_t kMaxBatch = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto index = columnar::open_column_index(sarvik::common::OwnedBytes(std::vector<std::uint8_t>(data, data + size)));
  if (!index) return 0;
  RowId num_rows = 1000;
  if (const auto* optional = std::get_if<columnar::OptionalIndex>(&index->variant())) num_rows = optional->num_rows();
  if (const auto* multi = std::get_if<columnar::MultivaluedIndex>(&index->variant())) num_rows = multi->num_rows();
  const RowId rows = std::min(num_rows, kMaxRows);

  std::vector<RowId> expected_docs;
  for (RowId r = 0; r < rows; ++r) {
    const columnar::RowRange ids = index->value_row_ids(r);
    if (ids.end < ids.start) std::abort();
    if (index->has_value(r) != (ids.end > ids.start)) std::abort();
    if (ids.end > ids.start) expected_docs.push_back(r);
  }
  if (const auto* optional = std::get_if<columnar::OptionalIndex>(&index->variant())) {
    // select is the inverse of rank; every answer is a row with a value.
    auto cursor = optional->select_cursor();
    for (RowId r = 0; r < rows; ++r) {
      const RowId rank = optional->rank(r);
      if (optional->contains(r) && cursor.select(rank) != r) std::abort();
    }
    if (optional->num_non_null_rows() > optional->num_rows()) std::abort();
  }

  const columnar::RowRange docs{0, rows};
  const columnar::RowRange value_rows = index->docid_range_to_rowids(docs);
  if (value_rows.end < value_rows.start) std::abort();
  std::vector<RowId> batch;
  for (RowId v = value_rows.start; v < value_rows.end && batch.size() < kMaxBatch; ++v) batch.push_back(v);
  if (batch.empty()) return 0;
  index->select_batch_in_place(0, batch);
  for (std::size_t i = 1; i < batch.size(); ++i) {
    if (batch[i] <= batch[i - 1]) std::abort();
  }
  if (std::holds_alternative<columnar::OptionalIndex>(index->variant()) && batch.size() == expected_docs.size() &&
      batch != expected_docs) {
    std::abort();
  }
  return 0;
}
