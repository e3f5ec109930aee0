// Seeds of the columnar reader target, written by `ColumnarWriter::serialize`
// and by `merge_columnar`.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/columnar/merge/columnar_merge.hpp"
#include "sarvik/columnar/reader/columnar_reader.hpp"
#include "sarvik/columnar/writer/columnar_writer.hpp"
#include "sarvik/common/write.hpp"
#include "seeds.hpp"

namespace {

namespace columnar = sarvik::columnar;

// num_docs is passed as the row count, so a writer with nothing recorded still yields a 3-row file
// in the empty seed.
std::vector<std::uint8_t> serialized(columnar::ColumnarWriter& writer, std::uint32_t num_docs) {
  sarvik::common::VecWriter out;
  if (!writer.serialize(num_docs, std::nullopt, out)) std::abort();
  return out.take();
}

// Aborts when a seed fails to reopen; merging takes its inputs as shared readers.
std::shared_ptr<const columnar::ColumnarReader> open(const std::vector<std::uint8_t>& bytes) {
  auto reader = columnar::ColumnarReader::open(bytes);
  if (!reader) std::abort();
  return std::make_shared<const columnar::ColumnarReader>(std::move(*reader));
}

std::vector<std::uint8_t> merged(const std::vector<std::shared_ptr<const columnar::ColumnarReader>>& readers,
                                 columnar::MergeRowOrder order) {
  sarvik::common::VecWriter out;
  // Every merged seed asks for an F64 column named req, which neither input records.
  const std::vector<columnar::RequiredColumn> required = {{"req", columnar::ColumnType::F64}};
  if (!columnar::merge_columnar(readers, required, std::move(order), out)) std::abort();
  return out.take();
}

void make(corvel::fuzz::SeedSink& sink) {
  {
    columnar::ColumnarWriter writer;
    sink.add("empty", serialized(writer, 3));
  }
  std::vector<std::uint8_t> every_type;
  {
    columnar::ColumnarWriter writer;
    // n gets a negative i64 in row 0 and two u64 values in row 2, and row 1 gets none.
    writer.record_numerical(0, "n", columnar::NumericalValue::from_i64(-4));
    writer.record_numerical(2, "n", columnar::NumericalValue::from_u64(9));
    writer.record_numerical(2, "n", columnar::NumericalValue::from_u64(11));
    // The strings are recorded out of order: b in row 0 comes before a in row 1.
    writer.record_str(0, "s", "b");
    writer.record_str(1, "s", "a");
    writer.record_bool(1, "b", true);
    writer.record_ip_addr(0, "ip", sarvik::common::Ipv6Addr::from_ipv4_mapped(10, 0, 0, 1));
    writer.record_datetime(2, "d", sarvik::common::DateTime::from_timestamp_nanos(5));
    const std::uint8_t blob[] = {0, 1, 2};
    writer.record_bytes(1, "bytes", blob);
    // Kept so that the merged seeds below can reopen it as their first input.
    every_type = serialized(writer, 3);
    sink.add("every_type", every_type);
  }
  {
    // Merged files: two inputs stacked, and shuffled with a deleted row.
    columnar::ColumnarWriter writer;
    // 1 << 63 is above the largest i64, so merging this with every_type's -4 puts a negative value
    // and a value past the i64 range into one column n.
    writer.record_numerical(0, "n", columnar::NumericalValue::from_u64(std::uint64_t{1} << 63));
    writer.record_str(0, "s", "c");
    // Row 1 gets two strings, so s holds more than one value in a row.
    writer.record_str(1, "s", "a");
    writer.record_str(1, "s", "z");
    const std::vector<std::shared_ptr<const columnar::ColumnarReader>> readers = {open(every_type),
                                                                                 open(serialized(writer, 2))};
    sink.add("merged_stacked", merged(readers, columnar::StackMergeOrder::stack(readers)));
    // Three bits for every_type's three rows: rows 0 and 2 stay alive and row 1 is deleted.
    sarvik::common::BitSet alive = sarvik::common::BitSet::with_max_value(3);
    alive.insert(0);
    alive.insert(2);
    sarvik::common::VecWriter alive_bytes;
    if (!alive.serialize(alive_bytes)) std::abort();
    auto alive_set = sarvik::common::ReadOnlyBitSet::open(sarvik::common::OwnedBytes(alive_bytes.take()));
    if (!alive_set) std::abort();
    // Each entry names an input and a row: the second input's rows 1 and 0 interleave with
    // every_type's rows 2 and 0, and only every_type has an alive set.
    columnar::ShuffledRowOrder order{{{1, 1}, {0, 2}, {1, 0}, {0, 0}}, {*alive_set, std::nullopt}};
    sink.add("merged_shuffled", merged(readers, std::move(order)));
  }
  {
    columnar::ColumnarWriter writer;
    // 2000 rows, with n = 3 * row and s cycling through the 50 strings "0" to "49".
    for (std::uint32_t row = 0; row < 2000; ++row) {
      writer.record_numerical(row, "n", columnar::NumericalValue::from_u64(row * 3));
      writer.record_str(row, "s", std::to_string(row % 50));
    }
    sink.add("many_rows", serialized(writer, 2000));
  }
}

const corvel::fuzz::SeedRegistration kSeeds("columnar_reader", make);

}  // namespace
