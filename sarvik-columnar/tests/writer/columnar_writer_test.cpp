/*
 * Exercises the columnar file end to end. A ColumnarWriter records values per row and column name,
 * and serialize writes the column bytes, an sstable directory of key-to-range entries, the
 * directory length, the row count and a footer. ColumnarReader opens that file and hands out typed
 * columns through per-key handles. The tests rebuild expected bytes by hand and check key order,
 * numerical type resolution, the choice of Full, Optional or Multivalued index, row remapping and
 * sort order. They also feed damaged or forged files to check that the reader returns errors
 * instead of faulting.
 */
#include "sarvik/columnar/writer/columnar_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../test_util.hpp"
#include "sarvik/columnar/reader/columnar_reader.hpp"
#include "sarvik/columnar/writer/columnar_serializer.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/sstable/writer.hpp"

namespace sarvik::columnar {
namespace {

using testing::Bytes;
using testing::hex;
using testing::multivalued_bytes;
using testing::optional_bytes;
using testing::serialize_u64;

// Runs the whole write path with an optional old-to-new row remap and returns the bytes written; a
// failure is recorded with its error text rather than stopping the test.
Bytes serialize(ColumnarWriter& writer, std::uint32_t num_docs,
                std::optional<std::span<const std::uint32_t>> remap = std::nullopt) {
  common::VecWriter out;
  const auto r = writer.serialize(num_docs, remap, out);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return out.take();
}

// Callers rely on opening succeeding; the error text is reported through the expectation.
ColumnarReader open(const Bytes& bytes) {
  auto reader = ColumnarReader::open(bytes);
  EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().to_string());
  return std::move(*reader);
}

// Expects exactly one handle for the name, so a name recorded under two types cannot go through
// this helper; it opens the first handle.
DynamicColumn open_single(const ColumnarReader& reader, std::string_view name) {
  auto handles = reader.read_columns(name);
  EXPECT_TRUE(handles.has_value());
  EXPECT_EQ(handles->size(), 1u);
  auto column = handles->at(0).open();
  EXPECT_TRUE(column.has_value()) << (column ? "" : column.error().to_string());
  return std::move(*column);
}

// Builds a directory as the serializer lays it out: a RangeSSTable mapping each key to its byte
// range in the column area, inserted in the given order.
Bytes directory_bytes(const std::vector<std::pair<Bytes, common::ByteRange>>& entries) {
  common::VecWriter out;
  sstable::Writer<sstable::RangeSSTable> writer(out);
  for (const auto& [key, range] : entries) EXPECT_TRUE(writer.insert(common::ByteSpan(key), range).has_value());
  EXPECT_TRUE(std::move(writer).finish().has_value());
  return out.take();
}

// Appends the low n bytes of v, least significant first: v = 0x0102 with n = 4 gives 02 01 00 00.
void append_le(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

TEST(ColumnarFileTest, EmptyFileIsAnEmptyDirectoryAndTheTrailer) {
  ColumnarWriter writer;
  const Bytes file = serialize(writer, 7);
  // With no columns the column area is empty and the directory starts the file; after it come its
  // length as 8 bytes, the row count 7 as 4 bytes, then the footer.
  Bytes expected = directory_bytes({});
  const std::uint64_t d = expected.size();
  append_le(expected, d, 8);
  append_le(expected, 7, 4);
  for (std::uint8_t b : {0x01, 0x00, 0x00, 0x00, 0x02, 0x71, 0x77, 0x42}) expected.push_back(b);
  EXPECT_EQ(hex(file), hex(expected));
  const auto foot = footer();
  // footer() is pinned to these bytes so the trailer cannot change unnoticed.
  EXPECT_EQ(hex(Bytes(foot.begin(), foot.end())), "01 00 00 00 02 71 77 42");
  const ColumnarReader reader = open(file);
  EXPECT_EQ(reader.row_count(), 7u);
  // An unknown name yields an empty list, not an error.
  EXPECT_TRUE(reader.read_columns("a")->empty());
  EXPECT_TRUE(reader.iter_columns()->empty());
}

TEST(ColumnarFileTest, OneColumnFileBytes) {
  ColumnarWriter writer;
  writer.record_numerical(0, "a", NumericalValue::from_u64(5));
  writer.record_numerical(1, "a", NumericalValue::from_u64(9));
  const Bytes file = serialize(writer, 2);
  // Column: Full index (one byte 00), values as I64 images, u32 index length 1.
  Bytes expected = {0x00};
  // Two small u64 values resolve to an I64 column, so the expected values are their I64 images
  // through i64_to_u64.
  const Bytes values = testing::serialize_u64({common::i64_to_u64(5), common::i64_to_u64(9)});
  expected.insert(expected.end(), values.begin(), values.end());
  append_le(expected, 1, 4);
  const std::size_t column_len = expected.size();
  // The key is the name, a 00 separator, then type code 0, the code I64 uses; the range covers the
  // whole column from file offset 0.
  const Bytes dir = directory_bytes({{Bytes{'a', 0x00, 0x00}, common::ByteRange{0, column_len}}});
  expected.insert(expected.end(), dir.begin(), dir.end());
  // The directory follows the column bytes, and only the length written after it locates it from
  // the tail.
  append_le(expected, dir.size(), 8);
  append_le(expected, 2, 4);
  for (std::uint8_t b : footer()) expected.push_back(b);
  EXPECT_EQ(hex(file), hex(expected));
}

TEST(ColumnarFileTest, KeysAndRangesFollowNameThenTypeOrder) {
  ColumnarWriter writer;
  writer.record_bool(0, "b", true);
  writer.record_str(0, "a", "x");
  // A u64 with the top bit set, expected below to give column a the type U64 next to its Str
  // column.
  writer.record_numerical(0, "a", NumericalValue::from_u64(std::uint64_t{1} << 63));
  writer.record_numerical(0, "ab", NumericalValue::from_i64(-1));
  const Bytes file = serialize(writer, 1);
  const ColumnarReader reader = open(file);
  auto columns = reader.iter_columns();
  ASSERT_TRUE(columns.has_value());
  std::vector<std::pair<std::string, ColumnType>> got;
  // Ranges must be contiguous: each column starts where the previous one ended, the first at 0.
  std::size_t previous_end = 0;
  for (const auto& [name, handle] : *columns) {
    got.emplace_back(name, handle.column_type());
    EXPECT_EQ(handle.file_slice().range().start, previous_end);
    previous_end = handle.file_slice().range().end;
  }
  // Keys sort by their bytes, name then 00 then type code, so every a key comes before ab because
  // 00 sorts below 'b'.
  const std::vector<std::pair<std::string, ColumnType>> want = {
      {"a", ColumnType::U64}, {"a", ColumnType::Str}, {"ab", ColumnType::I64}, {"b", ColumnType::Bool}};
  EXPECT_EQ(got, want);
  std::vector<std::uint8_t> key;
  prepare_key("ab", ColumnType::Str, key);
  EXPECT_EQ(hex(key), "61 62 00 04");
  // An embedded zero byte in the name is written as 0x30, which leaves the 00 before the type code
  // as the only zero separator.
  prepare_key(std::string_view("a\0b", 3), ColumnType::I64, key);
  EXPECT_EQ(hex(key), "61 30 62 00 00");
  // Two handles for a, the lower code first; a is not confused with ab.
  auto a = reader.read_columns("a");
  ASSERT_EQ(a->size(), 2u);
  EXPECT_EQ(a->at(0).column_type(), ColumnType::U64);
  EXPECT_EQ(a->at(1).column_type(), ColumnType::Str);
  // The empty name and a longer name that shares the prefix match nothing and give empty lists.
  EXPECT_TRUE(reader.read_columns("")->empty());
  EXPECT_TRUE(reader.read_columns("abc")->empty());
}

TEST(ColumnarRoundTripTest, NumericalTypesResolveAndRoundTrip) {
  struct Case {
    std::vector<NumericalValue> values;
    ColumnType type;
  };
  // Expected type per mix of values: a negative with a positive stays I64; the largest i64
  // recorded as u64 gives U64 next to a positive i64 and F64 next to a negative one; any f64 gives
  // F64; small u64 alone give I64.
  const std::vector<Case> cases = {
      {{NumericalValue::from_i64(-3), NumericalValue::from_u64(7)}, ColumnType::I64},
      {{NumericalValue::from_u64(9'223'372'036'854'775'807ULL), NumericalValue::from_i64(2)}, ColumnType::U64},
      {{NumericalValue::from_u64(9'223'372'036'854'775'807ULL), NumericalValue::from_i64(-2)}, ColumnType::F64},
      {{NumericalValue::from_f64(1.5), NumericalValue::from_u64(2)}, ColumnType::F64},
      {{NumericalValue::from_u64(1), NumericalValue::from_u64(2)}, ColumnType::I64},
  };
  for (const Case& c : cases) {
    ColumnarWriter writer;
    for (std::uint32_t row = 0; row < c.values.size(); ++row) writer.record_numerical(row, "n", c.values[row]);
    const ColumnarReader reader = open(serialize(writer, static_cast<std::uint32_t>(c.values.size())));
    const DynamicColumn column = open_single(reader, "n");
    ASSERT_EQ(column.column_type(), c.type);
    for (std::uint32_t row = 0; row < c.values.size(); ++row) {
      const NumericalValue v = c.values[row];
      // want uses the same cast to double as got, so a value past double precision such as
      // 9'223'372'036'854'775'807 is compared after the same rounding.
      const double want = v.type == NumericalType::I64 ? static_cast<double>(v.i64)
                          : v.type == NumericalType::U64 ? static_cast<double>(v.u64)
                                                         : v.f64;
      double got = 0;
      if (auto* i = std::get_if<Column<std::int64_t>>(&column.variant())) got = static_cast<double>(*i->first(row));
      if (auto* u = std::get_if<Column<std::uint64_t>>(&column.variant())) got = static_cast<double>(*u->first(row));
      if (auto* f = std::get_if<Column<double>>(&column.variant())) got = *f->first(row);
      EXPECT_EQ(got, want) << v.to_string();
    }
  }
  EXPECT_EQ(NumericalValue::from_i64(-3).to_string(), "I64(-3)");
  EXPECT_EQ(NumericalValue::from_f64(1.5).to_string(), "F64(1.5)");
}

TEST(ColumnarRoundTripTest, CardinalitiesMissingAndSeveralValues) {
  ColumnarWriter writer;
  // Declaring first fixes "full" as U64, although its small u64 values alone would resolve to I64.
  // It also makes "declared" exist without any value. "full" gets 0, 10, 20, 30 in rows 0 to 3 of
  // 5, so it ends up Optional.
  writer.record_column_type("full", ColumnType::U64, false);
  writer.record_column_type("declared", ColumnType::I64, false);
  for (std::uint32_t row = 0; row < 4; ++row) writer.record_numerical(row, "full", NumericalValue::from_u64(row * 10));
  writer.record_numerical(1, "opt", NumericalValue::from_i64(-4));
  writer.record_numerical(3, "opt", NumericalValue::from_i64(8));
  // Two values in row 0 make the column multivalued; rows 1, 3 and 4 have none.
  writer.record_numerical(0, "multi", NumericalValue::from_i64(1));
  writer.record_numerical(0, "multi", NumericalValue::from_i64(2));
  writer.record_numerical(2, "multi", NumericalValue::from_i64(3));
  const ColumnarReader reader = open(serialize(writer, 5));
  const auto full = std::get<Column<std::uint64_t>>(open_single(reader, "full").variant());
  EXPECT_TRUE(std::holds_alternative<OptionalIndex>(full.index.variant()));  // row 4 has no value
  EXPECT_EQ(full.values_for_doc(3), std::vector<std::uint64_t>{30});
  // A row without a value yields an empty vector.
  EXPECT_EQ(full.values_for_doc(4), std::vector<std::uint64_t>{});
  const auto opt = std::get<Column<std::int64_t>>(open_single(reader, "opt").variant());
  EXPECT_TRUE(std::holds_alternative<OptionalIndex>(opt.index.variant()));
  EXPECT_EQ(opt.first(1), -4);
  EXPECT_EQ(opt.first(2), std::nullopt);
  EXPECT_EQ(opt.first(3), 8);
  const auto multi = std::get<Column<std::int64_t>>(open_single(reader, "multi").variant());
  EXPECT_TRUE(std::holds_alternative<MultivaluedIndex>(multi.index.variant()));
  EXPECT_EQ(multi.values_for_doc(0), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(multi.values_for_doc(1), std::vector<std::int64_t>{});
  EXPECT_EQ(multi.values_for_doc(2), std::vector<std::int64_t>{3});
  // num_docs counts all 5 rows even though the last value sits at row 2.
  EXPECT_EQ(multi.num_docs(), 5u);
  const auto declared = std::get<Column<std::int64_t>>(open_single(reader, "declared").variant());
  // A declared column without values over 5 rows is written with zero values and an Optional
  // index.
  EXPECT_EQ(declared.values->num_vals(), 0u);
  EXPECT_TRUE(std::holds_alternative<OptionalIndex>(declared.index.variant()));
  // Declared without values in a segment of no rows: Full.
  ColumnarWriter empty;
  empty.record_column_type("declared", ColumnType::Str, false);
  const ColumnarReader empty_reader = open(serialize(empty, 0));
  const auto str = std::get<StrColumn>(open_single(empty_reader, "declared").variant());
  EXPECT_TRUE(std::holds_alternative<ColumnIndex::Full>(str.ordinals.index.variant()));
  EXPECT_EQ(str.num_terms(), 0u);
}

TEST(ColumnarRoundTripTest, OtherTypes) {
  ColumnarWriter writer;
  const auto ip1 = common::Ipv6Addr::from_ipv4_mapped(10, 0, 0, 1);
  const auto ip2 = common::Ipv6Addr::from_ipv4_mapped(192, 168, 0, 1);
  writer.record_bool(0, "b", true);
  writer.record_bool(1, "b", false);
  writer.record_datetime(1, "d", common::DateTime::from_timestamp_nanos(-5));
  writer.record_ip_addr(0, "ip", ip2);
  writer.record_ip_addr(1, "ip", ip1);
  const Bytes blob = {0xFF, 0x00, 0x01};
  writer.record_bytes(0, "bytes", blob);
  writer.record_str(0, "s", "b");
  writer.record_str(1, "s", "a");
  writer.record_str(2, "s", "b");
  const ColumnarReader reader = open(serialize(writer, 3));
  const auto b = std::get<Column<bool>>(open_single(reader, "b").variant());
  EXPECT_EQ(b.first(0), true);
  EXPECT_EQ(b.first(1), false);
  // Row 2 has no bool, so first gives nullopt.
  EXPECT_EQ(b.first(2), std::nullopt);
  const auto d = std::get<Column<common::DateTime>>(open_single(reader, "d").variant());
  EXPECT_EQ(d.first(0), std::nullopt);
  EXPECT_EQ(d.first(1)->into_timestamp_nanos(), -5);
  const auto ip = std::get<Column<common::Ipv6Addr>>(open_single(reader, "ip").variant());
  EXPECT_EQ(ip.first(0), ip2);
  EXPECT_EQ(ip.first(1), ip1);
  const auto bytes = std::get<BytesColumn>(open_single(reader, "bytes").variant());
  EXPECT_EQ(*bytes.terms_for_doc(0), std::vector<Bytes>{blob});
  const auto s = std::get<StrColumn>(open_single(reader, "s").variant());
  // Ordinals follow sorted term order, "a" = 0 and "b" = 1, not insertion order; every row has a
  // string, so the index is Full.
  EXPECT_EQ(s.num_terms(), 2u);
  EXPECT_EQ(s.ordinals.values_for_doc(0), std::vector<std::uint64_t>{1});
  EXPECT_EQ(s.ordinals.values_for_doc(1), std::vector<std::uint64_t>{0});
  EXPECT_EQ(s.ordinals.values_for_doc(2), std::vector<std::uint64_t>{1});
  EXPECT_TRUE(std::holds_alternative<ColumnIndex::Full>(s.ordinals.index.variant()));
  // The lenient u64 views.
  auto handles = reader.read_columns("s");
  // The lenient u64 view of a string column reads its ordinals: row 1 holds "a", ordinal 0.
  auto lenient = handles->at(0).open_u64_lenient();
  ASSERT_TRUE(lenient.has_value() && lenient->has_value());
  EXPECT_EQ((*lenient)->first(1), 0u);
}

TEST(ColumnarRoundTripTest, SortValuesWithinRowAndRemappedRows) {
  ColumnarWriter writer;
  writer.record_column_type("f", ColumnType::Str, true);
  writer.record_str(0, "f", "c");
  writer.record_str(0, "f", "a");
  writer.record_str(1, "f", "b");
  writer.record_numerical(0, "n", NumericalValue::from_u64(10));
  writer.record_numerical(1, "n", NumericalValue::from_u64(20));
  writer.record_numerical(2, "n", NumericalValue::from_u64(30));
  // Old row i goes to new row old_to_new[i]: old 0 to 2, old 1 to 0, old 2 to 1.
  const std::vector<std::uint32_t> old_to_new = {2, 0, 1};
  const ColumnarReader reader = open(serialize(writer, 3, old_to_new));
  const auto f = std::get<StrColumn>(open_single(reader, "f").variant());
  // Old row 0 held "c" then "a"; at new row 2 they come out as ordinals 0 and 2 in ascending order
  // (a = 0, b = 1, c = 2).
  EXPECT_EQ(f.ordinals.values_for_doc(2), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(f.ordinals.values_for_doc(0), std::vector<std::uint64_t>{1});
  EXPECT_EQ(f.ordinals.values_for_doc(1), std::vector<std::uint64_t>{});
  const auto n = std::get<Column<std::int64_t>>(open_single(reader, "n").variant());
  // New row 0 is old row 1 (20), new 1 is old 2 (30), new 2 is old 0 (10); small u64 still resolve
  // to I64.
  EXPECT_EQ(n.first(0), 20);
  EXPECT_EQ(n.first(1), 30);
  EXPECT_EQ(n.first(2), 10);
}

TEST(ColumnarWriterTest, NamesWithZeroByteAreDropped) {
  ColumnarWriter writer;
  const std::string bad("a\0", 2);
  // Every record method, the type declaration included, drops a name holding a zero byte, so only
  // "a0" reaches the file.
  writer.record_numerical(0, bad, NumericalValue::from_u64(1));
  writer.record_str(0, bad, "x");
  writer.record_bool(0, bad, true);
  writer.record_column_type(bad, ColumnType::Str, false);
  writer.record_numerical(0, "a0", NumericalValue::from_u64(1));
  const ColumnarReader reader = open(serialize(writer, 1));
  auto columns = reader.iter_columns();
  ASSERT_EQ(columns->size(), 1u);
  EXPECT_EQ(columns->at(0).first, "a0");
}

TEST(ColumnarWriterTest, MemUsageFollowsPagesAndBuckets) {
  ColumnarWriter writer;
  // A fresh writer already reports this amount before any value is recorded.
  EXPECT_EQ(writer.mem_usage(), 7'340'224u);
  writer.record_str(0, "s", "x");
  // One dictionary of 4 buckets.
  EXPECT_EQ(writer.mem_usage(), 7'340'224u + 32u);
}

TEST(ColumnarWriterTest, SortOrder) {
  ColumnarWriter writer;
  writer.record_numerical(0, "n", NumericalValue::from_i64(5));
  writer.record_numerical(0, "n", NumericalValue::from_i64(-100));  // ignored: not the first value
  writer.record_numerical(2, "n", NumericalValue::from_i64(-1));
  writer.record_numerical(3, "n", NumericalValue::from_i64(5));
  writer.record_datetime(1, "d", common::DateTime::from_timestamp_nanos(3));
  // Rows sort by their first value: row 0 is 5, row 2 is -1, row 3 is 5, and rows 1 and 4 have
  // none and land where a zero would, between -1 and 5. Equal keys keep row order in both
  // directions.
  EXPECT_EQ(writer.sort_order("n", 5, false), (std::vector<std::uint32_t>{2, 1, 4, 0, 3}));
  EXPECT_EQ(writer.sort_order("n", 5, true), (std::vector<std::uint32_t>{0, 3, 1, 4, 2}));
  // Timestamp 3 at row 1 sorts after the valueless rows 0 and 2.
  EXPECT_EQ(writer.sort_order("d", 3, false), (std::vector<std::uint32_t>{0, 2, 1}));
  // An unknown column gives an empty order rather than the identity.
  EXPECT_TRUE(writer.sort_order("missing", 3, false).empty());
}

TEST(ColumnarReaderTest, CorruptInputs) {
  ColumnarWriter writer;
  writer.record_numerical(0, "a", NumericalValue::from_u64(1));
  writer.record_str(1, "s", "x");
  const Bytes good = serialize(writer, 2);
  {
    Bytes bad = good;
    // Flipping a bit of the last footer byte makes open fail as InvalidData with the generic text.
    bad.back() ^= 1;
    auto r = ColumnarReader::open(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidData);
    EXPECT_EQ(r.error().to_string(), "Invalid data");
  }
  // 19 bytes is one short of the 20-byte tail (8-byte directory length, 4-byte row count, 8-byte
  // footer), so open must fail.
  EXPECT_FALSE(ColumnarReader::open(Bytes(good.end() - 19, good.end())).has_value());
  {
    Bytes bad = good;
    // size - 20 is the low byte of the 8-byte directory length and size - 13 = size - 20 + 7 its
    // high byte, so the length becomes far larger than the file.
    bad[bad.size() - 20] = 0xFF;  // directory length beyond the file
    bad[bad.size() - 13] = 0x7F;
    EXPECT_FALSE(ColumnarReader::open(bad).has_value());
  }
  // Unknown code, empty key and a range outside the column area.
  const auto with_directory = [](const std::vector<std::pair<Bytes, common::ByteRange>>& entries,
                                 std::size_t area_len) {
    // A column area of area_len zero bytes, then the given directory and a tail claiming one row.
    Bytes file(area_len, 0);
    const Bytes dir = directory_bytes(entries);
    file.insert(file.end(), dir.begin(), dir.end());
    append_le(file, dir.size(), 8);
    append_le(file, 1, 4);
    for (std::uint8_t b : footer()) file.push_back(b);
    return file;
  };
  {
    // open accepts type code 9 in a key; only read_columns checks the code and fails with this
    // message.
    auto reader = ColumnarReader::open(with_directory({{Bytes{'a', 0, 9}, {0, 4}}}, 4));
    ASSERT_TRUE(reader.has_value());
    auto r = reader->read_columns("a");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "Unknown column code `9`");
  }
  {
    // iter_columns fails on the empty key even though open succeeded.
    auto reader = ColumnarReader::open(with_directory({{Bytes{}, {0, 4}}}, 4));
    ASSERT_TRUE(reader.has_value());
    auto r = reader->iter_columns();
    ASSERT_FALSE(r.has_value());
  }
  {
    // A range ending at 40 in a 4-byte column area fails at read_columns.
    auto reader = ColumnarReader::open(with_directory({{Bytes{'a', 0, 1}, {0, 40}}}, 4));
    ASSERT_TRUE(reader.has_value());
    EXPECT_FALSE(reader->read_columns("a").has_value());
  }
  {
    // Column shorter than its length fields, and a length field beyond its bytes.
    auto reader = ColumnarReader::open(with_directory({{Bytes{'a', 0, 1}, {0, 3}}, {Bytes{'b', 0, 4}, {3, 11}}}, 11));
    ASSERT_TRUE(reader.has_value());
    EXPECT_FALSE(reader->read_columns("a")->at(0).open().has_value());
    EXPECT_FALSE(reader->read_columns("b")->at(0).open().has_value());
  }
  // Every truncation and every single-byte change: an error or a reader, never a fault.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    // Only the absence of a crash is checked; each result is discarded.
    Bytes bad(good.begin(), good.begin() + cut);
    (void)ColumnarReader::open(bad);
  }
  for (std::size_t i = 0; i < good.size(); ++i) {
    Bytes bad = good;
    // Each surviving reader is walked as far as it allows: columns, then value rows of the first
    // rows up to 4, so index lookups run on damaged data.
    bad[i] ^= 0x5A;
    auto reader = ColumnarReader::open(bad);
    if (!reader) continue;
    auto columns = reader->iter_columns();
    if (!columns) continue;
    for (const auto& [name, handle] : *columns) {
      auto column = handle.open();
      if (column) {
        const ColumnIndex& index = column->column_index();
        for (RowId row = 0; row < std::min<RowId>(reader->row_count(), 4); ++row) (void)index.value_row_ids(row);
      }
    }
  }
}

// A file of one u64 column "a" made of the given index and values, claiming `row_count` rows.
Bytes forged_file(const Bytes& index, const std::vector<std::uint64_t>& values, std::uint32_t row_count) {
  // Same layout as the writer's column: index bytes, serialized values, then the index length as 4
  // bytes. The key's type code comes from ColumnType::U64, and the row count is whatever the
  // caller claims.
  Bytes column = index;
  const Bytes value_bytes = serialize_u64(values);
  column.insert(column.end(), value_bytes.begin(), value_bytes.end());
  append_le(column, index.size(), 4);
  Bytes file = column;
  const Bytes dir = directory_bytes({{Bytes{'a', 0, static_cast<std::uint8_t>(ColumnType::U64)}, {0, column.size()}}});
  file.insert(file.end(), dir.begin(), dir.end());
  append_le(file, dir.size(), 8);
  append_le(file, row_count, 4);
  for (std::uint8_t b : footer()) file.push_back(b);
  return file;
}

TEST(ColumnarReaderTest, ColumnsThatDoNotFitTheirFileAreCorrupt) {
  const Bytes full{static_cast<std::uint8_t>(ColumnCardinality::Full)};
  struct Case {
    const char* what;
    Bytes index;
    std::vector<std::uint64_t> values;
    std::uint32_t row_count;
    bool opens;
  };
  // A column opens only if its index agrees with both the value count and the file's row count.
  // Full needs one value per row, and Optional needs its own row count to match and one value per
  // listed row. Multivalued needs row_count + 1 offsets running from 0 to the value count: for {0,
  // 1, 1, 3}, row 0 gets value 0, row 1 none, and row 2 values 1 and 2.
  const Case cases[] = {
      {"full, one value per row", full, {7, 8, 9}, 3, true},
      {"full, fewer values than rows", full, {7, 8}, 3, false},
      {"full, more values than rows", full, {7, 8, 9, 10}, 3, false},
      {"optional, fitting", optional_bytes({0, 2}, 3), {7, 9}, 3, true},
      {"optional, fewer values than non-null rows", optional_bytes({0, 2}, 3), {7}, 3, false},
      {"optional over other rows than the file's", optional_bytes({0, 1}, 2), {7, 9}, 3, false},
      {"multivalued, fitting", multivalued_bytes({0, 1, 1, 3}), {7, 8, 9}, 3, true},
      {"multivalued, last offset past the values", multivalued_bytes({0, 1, 1, 5}), {7, 8, 9}, 3, false},
      {"multivalued, not starting at 0", multivalued_bytes({1, 1, 2, 3}), {7, 8, 9}, 3, false},
      {"multivalued over other rows than the file's", multivalued_bytes({0, 1, 3}), {7, 8, 9}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ColumnarReader reader = open(forged_file(c.index, c.values, c.row_count));
    auto handles = reader.read_columns("a");
    ASSERT_TRUE(handles.has_value());
    ASSERT_EQ(handles->size(), 1u);
    auto column = handles->at(0).open();
    auto lenient = handles->at(0).open_u64_lenient();
    // The strict and the lenient open must reject exactly the same cases.
    EXPECT_EQ(column.has_value(), c.opens);
    EXPECT_EQ(lenient.has_value(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(column.error().kind(), common::IoErrorKind::InvalidData);
      EXPECT_EQ(column.error().to_string(), "Corrupted columnar data");
    }
  }
}

TEST(ColumnarReaderTest, OffsetsPastTheValuesInsideAColumnStopAtItsValues) {
  // First and last offsets fit; the middle ones point past the three values.
  const ColumnarReader reader = open(forged_file(multivalued_bytes({0, 9, 2, 3}), {7, 8, 9}, 3));
  const DynamicColumn column = open_single(reader, "a");
  const auto& values = std::get<Column<std::uint64_t>>(column.variant());
  // Row 0's range [0, 9) is cut at the three values, row 1's [9, 2) is empty, row 2's [2, 3) holds
  // 9.
  EXPECT_EQ(values.values_for_doc(0), (std::vector<std::uint64_t>{7, 8, 9}));
  EXPECT_TRUE(values.values_for_doc(1).empty());
  EXPECT_EQ(values.values_for_doc(2), (std::vector<std::uint64_t>{9}));
  const RowRange all = column.column_index().docid_range_to_rowids({0, 3});
  // The value-row range of all documents stays within the three values despite the offset 9.
  EXPECT_LE(all.end, 3u);
  // Every value row maps back to a document, as values_for_doc(0) says: the first.
  std::vector<RowId> batch{0, 1, 2};
  column.column_index().select_batch_in_place(0, batch);
  EXPECT_EQ(batch, (std::vector<RowId>{0}));
}

TEST(DynamicColumnTest, NumericalCoercion) {
  // Writes n with one value per row plus a bool column b at row 0 and returns both opened columns;
  // b serves the checks on non-numerical coercion.
  const auto make = [](std::vector<NumericalValue> values) {
    ColumnarWriter writer;
    for (std::uint32_t row = 0; row < values.size(); ++row) writer.record_numerical(row, "n", values[row]);
    writer.record_bool(0, "b", true);
    common::VecWriter out;
    EXPECT_TRUE(writer.serialize(static_cast<std::uint32_t>(values.size()), std::nullopt, out).has_value());
    auto reader = ColumnarReader::open(out.take());
    return std::make_pair(*reader->read_columns("n")->at(0).open(), *reader->read_columns("b")->at(0).open());
  };
  const auto [u_max_ok, b] = make({NumericalValue::from_u64(9'223'372'036'854'775'807ULL)});
  ASSERT_EQ(u_max_ok.column_type(), ColumnType::U64);
  // The largest i64 recorded as u64 gives a U64 column that still converts to I64; 2^63 does not.
  EXPECT_EQ(u_max_ok.coerce_numerical(NumericalType::I64)->column_type(), ColumnType::I64);
  const auto [u_too_big, b2] = make({NumericalValue::from_u64(std::uint64_t{1} << 63)});
  EXPECT_FALSE(u_too_big.coerce_numerical(NumericalType::I64).has_value());
  const auto [neg, b3] = make({NumericalValue::from_i64(-1)});
  // -1 cannot become U64 but converts to F64 as -1.0.
  EXPECT_FALSE(neg.coerce_numerical(NumericalType::U64).has_value());
  const auto f = neg.coerce_numerical(NumericalType::F64);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(std::get<Column<double>>(f->variant()).first(0), -1.0);
  const auto [fl, b4] = make({NumericalValue::from_f64(0.5)});
  // 0.5 converts to neither integer type.
  EXPECT_FALSE(fl.coerce_numerical(NumericalType::I64).has_value());
  EXPECT_FALSE(fl.coerce_numerical(NumericalType::U64).has_value());
  // A bool column is not numerical, and neither it nor a u64 column converts to an IP column.
  EXPECT_FALSE(b.coerce_numerical(NumericalType::F64).has_value());
  EXPECT_FALSE(b.to_ip_column().has_value());
  EXPECT_FALSE(u_max_ok.to_ip_column().has_value());
}

}  // namespace
}  // namespace sarvik::columnar
