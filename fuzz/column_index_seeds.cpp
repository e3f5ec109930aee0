// Seeds of the column index target, written by `serialize_column_index`.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/columnar/column_index/column_index.hpp"
#include "sarvik/common/write.hpp"
#include "seeds.hpp"

namespace {

namespace columnar = sarvik::columnar;
using columnar::RowId;
using columnar::SerializableColumnIndex;

std::vector<std::uint8_t> serialized(const SerializableColumnIndex& index) {
  sarvik::common::VecWriter out;
  if (!columnar::serialize_column_index(index, out)) std::abort();
  return out.take();
}

// rows lists the rows that hold a value, out of num_rows rows in all; every seed here passes them
// in rising order.
std::vector<std::uint8_t> optional(const std::vector<RowId>& rows, RowId num_rows) {
  const columnar::SliceIterable<RowId> iterable(rows);
  return serialized({SerializableColumnIndex::Optional{num_rows, iterable}});
}

// starts is a list of offsets, each at least the one before it in every seed here.
std::vector<std::uint8_t> multivalued(const std::vector<RowId>& starts) {
  const columnar::SliceIterable<RowId> iterable(starts);
  return serialized({SerializableColumnIndex::Multivalued{iterable}});
}

void make(corvel::fuzz::SeedSink& sink) {
  sink.add("full", serialized({SerializableColumnIndex::Full{}}));
  sink.add("optional_empty", optional({}, 10));
  sink.add("optional_sparse", optional({1, 3, 4}, 10));
  // Row ids start at 131072, far from the first rows, and stop just under num_rows 140010.
  sink.add("optional_later_block", optional({131072, 131075, 140000}, 140010));
  std::vector<RowId> dense;
  // r + r / 3 skips every fourth row id: 0, 1, 2, 4, 5, 6, 8, ...; the last one is 7998, well
  // under 70000.
  for (RowId r = 0; r < 6000; ++r) dense.push_back(r + r / 3);
  sink.add("optional_dense", optional(dense, 70000));
  sink.add("multivalued", multivalued({0, 2, 4, 5}));
  std::vector<RowId> starts{0};
  // Each step adds r % 3, so the offsets run 0, 0, 1, 3, 3, 4, 6, ..., mixing gaps of zero, one
  // and two.
  for (RowId r = 0; r < 700; ++r) starts.push_back(starts.back() + r % 3);
  sink.add("multivalued_many", multivalued(starts));
}

const corvel::fuzz::SeedRegistration kSeeds("column_index", make);

}  // namespace
