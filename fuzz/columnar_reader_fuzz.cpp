// Fuzz target: a columnar file opened as a segment's fast fields open it,
// every column listed, opened (typed and lenient) and read row by row.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sarvik/columnar/reader/columnar_reader.hpp"

namespace {

namespace columnar = sarvik::columnar;
constexpr columnar::RowId kMaxRows = 1 << 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = columnar::ColumnarReader::open(std::vector<std::uint8_t>(data, data + size));
  if (!reader) return 0;
  auto columns = reader->iter_columns();
  if (!columns) return 0;
  for (const auto& [name, handle] : *columns) {
    (void)reader->read_columns(name);
    auto lenient = handle.open_u64_lenient();
    if (lenient && *lenient) {
      const auto& column = **lenient;
      const columnar::RowId rows = std::min(reader->row_count(), kMaxRows);
      for (columnar::RowId r = 0; r < rows; ++r) {
        const columnar::RowRange ids = column.index.value_row_ids(r);
        for (columnar::RowId v = ids.start; v < ids.end && v < column.values->num_vals(); ++v) {
          (void)column.values->get_val(v);
        }
      }
    }
    auto column = handle.open();
    if (column) {
      if (const auto* bytes = std::get_if<columnar::BytesColumn>(&column->variant())) (void)bytes->ord_to_bytes(0);
      (void)column->coerce_numerical(columnar::NumericalType::F64);
    }
  }
  return 0;
}
