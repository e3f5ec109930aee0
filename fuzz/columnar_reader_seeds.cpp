// Seeds of the columnar reader target, written by `ColumnarWriter::serialize`.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/columnar/writer/columnar_writer.hpp"
#include "sarvik/common/write.hpp"
#include "seeds.hpp"

namespace {

namespace columnar = sarvik::columnar;

std::vector<std::uint8_t> serialized(columnar::ColumnarWriter& writer, std::uint32_t num_docs) {
  sarvik::common::VecWriter out;
  if (!writer.serialize(num_docs, std::nullopt, out)) std::abort();
  return out.take();
}

void make(corvel::fuzz::SeedSink& sink) {
  {
    columnar::ColumnarWriter writer;
    sink.add("empty", serialized(writer, 3));
  }
  {
    columnar::ColumnarWriter writer;
    writer.record_numerical(0, "n", columnar::NumericalValue::from_i64(-4));
    writer.record_numerical(2, "n", columnar::NumericalValue::from_u64(9));
    writer.record_numerical(2, "n", columnar::NumericalValue::from_u64(11));
    writer.record_str(0, "s", "b");
    writer.record_str(1, "s", "a");
    writer.record_bool(1, "b", true);
    writer.record_ip_addr(0, "ip", sarvik::common::Ipv6Addr::from_ipv4_mapped(10, 0, 0, 1));
    writer.record_datetime(2, "d", sarvik::common::DateTime::from_timestamp_nanos(5));
    const std::uint8_t blob[] = {0, 1, 2};
    writer.record_bytes(1, "bytes", blob);
    sink.add("every_type", serialized(writer, 3));
  }
  {
    columnar::ColumnarWriter writer;
    for (std::uint32_t row = 0; row < 2000; ++row) {
      writer.record_numerical(row, "n", columnar::NumericalValue::from_u64(row * 3));
      writer.record_str(row, "s", std::to_string(row % 50));
    }
    sink.add("many_rows", serialized(writer, 2000));
  }
}

const corvel::fuzz::SeedRegistration kSeeds("columnar_reader", make);

}  // namespace
