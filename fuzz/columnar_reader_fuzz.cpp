// Fuzz target: a columnar file opened as a segment's fast fields open it,
// every column listed, opened (typed and lenient) and read row by row; then
// merged with itself, stacked and in reverse order with every other row deleted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sarvik/columnar/merge/columnar_merge.hpp"
#include "sarvik/columnar/reader/columnar_reader.hpp"
#include "sarvik/common/write.hpp"

namespace {

namespace columnar = sarvik::columnar;
// Caps the rows read per column at 4096; merging is skipped for files with more rows.
constexpr columnar::RowId kMaxRows = 1 << 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = columnar::ColumnarReader::open(std::vector<std::uint8_t>(data, data + size));
  if (!reader) return 0;
  auto columns = reader->iter_columns();
  if (!columns) return 0;
  for (const auto& [name, handle] : *columns) {
    (void)reader->read_columns(name);
    // Skipped when opening fails or yields nothing.
    auto lenient = handle.open_u64_lenient();
    if (lenient && *lenient) {
      const auto& column = **lenient;
      const columnar::RowId rows = std::min(reader->row_count(), kMaxRows);
      for (columnar::RowId r = 0; r < rows; ++r) {
        const columnar::RowRange ids = column.index.value_row_ids(r);
        // The index's ranges come from the input bytes, so v is also bounded by the values' own
        // count.
        for (columnar::RowId v = ids.start; v < ids.end && v < column.values->num_vals(); ++v) {
          (void)column.values->get_val(v);
        }
      }
    }
    auto column = handle.open();
    if (column) {
      // Ord 0 is asked for even when the dictionary may be empty, and every opened column is
      // coerced to F64.
      if (const auto* bytes = std::get_if<columnar::BytesColumn>(&column->variant())) (void)bytes->ord_to_bytes(0);
      (void)column->coerce_numerical(columnar::NumericalType::F64);
    }
  }
  if (reader->row_count() > kMaxRows) return 0;
  // The reader is moved into one shared pointer and used as both merge inputs, so the merge sees
  // the same file twice.
  const auto shared = std::make_shared<const columnar::ColumnarReader>(std::move(*reader));
  const std::vector<std::shared_ptr<const columnar::ColumnarReader>> readers = {shared, shared};
  {
    sarvik::common::VecWriter out;
    (void)columnar::merge_columnar(readers, {}, columnar::StackMergeOrder::stack(readers), out);
  }
  {
    const columnar::RowId rows = shared->row_count();
    sarvik::common::BitSet alive = sarvik::common::BitSet::with_max_value(rows);
    columnar::ShuffledRowOrder order;
    // Walks the rows from last to first; each row of input 1 is kept, and even rows of input 0 are
    // kept and marked alive. With 3 rows this gives (1,2), (0,2), (1,1), (1,0), (0,0) and alive
    // {0, 2}.
    for (columnar::RowId r = rows; r-- > 0;) {
      order.row_sources.push_back({1, r});
      if (r % 2 == 0) {
        alive.insert(r);
        order.row_sources.push_back({0, r});
      }
    }
    sarvik::common::VecWriter alive_bytes;
    if (!alive.serialize(alive_bytes)) return 0;
    auto alive_set = sarvik::common::ReadOnlyBitSet::open(sarvik::common::OwnedBytes(alive_bytes.take()));
    if (!alive_set) return 0;
    // Only input 0 has an alive set; input 1 has none.
    order.alive_bitsets = {*alive_set, std::nullopt};
    sarvik::common::VecWriter out;
    (void)columnar::merge_columnar(readers, {}, std::move(order), out);
  }
  return 0;
}
