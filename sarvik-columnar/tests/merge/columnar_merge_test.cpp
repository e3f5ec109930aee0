/*
 * Checks that merge_columnar reads back the same as a reference file built by recording the
 * surviving rows afresh in output order. Each input is described by a ModelFile, written through a
 * ColumnarWriter, opened as a shared ColumnarReader, then merged under a StackMergeOrder or a
 * ShuffledRowOrder. The rebuild replays the same model values under new row ids, and read_file
 * turns both files into plain text per row, so the check covers what reads back rather than the
 * exact bytes. Seeded random models cover every column type, and fixed cases cover index kinds,
 * numerical type choice, required columns and the refusal of bad row orders or corrupt inputs.
 */
#include "sarvik/columnar/merge/columnar_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "../test_util.hpp"
#include "sarvik/columnar/writer/columnar_serializer.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/columnar/writer/columnar_writer.hpp"
#include "sarvik/sstable/writer.hpp"

namespace sarvik::columnar {
namespace {

using testing::Bytes;
using Reader = std::shared_ptr<const ColumnarReader>;

// ---- A model of recorded values, written through a ColumnarWriter ----------

using Value = std::variant<NumericalValue, bool, common::DateTime, common::Ipv6Addr, std::string /*str*/,
                           Bytes /*bytes*/>;

// One typed column of a model file; a name may appear in several ModelColumns with different
// types, and each becomes its own column.
struct ModelColumn {
  std::string name;
  // Which table the values go to: I64/U64/F64 all mean the numerical table.
  ColumnType type;
  // values[row]: the row's values in recording order.
  std::vector<std::vector<Value>> values;
};

// A model input: num_rows rows, with every column's values sized to num_rows so that values[row]
// is valid for each row.
struct ModelFile {
  std::uint32_t num_rows = 0;
  std::vector<ModelColumn> columns;
};

// Sends one value to the ColumnarWriter method that matches its variant alternative; the final
// else branch takes Bytes, the only alternative left.
void record(ColumnarWriter& w, std::uint32_t row, const std::string& name, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, NumericalValue>) {
          w.record_numerical(row, name, x);
        } else if constexpr (std::is_same_v<X, bool>) {
          w.record_bool(row, name, x);
        } else if constexpr (std::is_same_v<X, common::DateTime>) {
          w.record_datetime(row, name, x);
        } else if constexpr (std::is_same_v<X, common::Ipv6Addr>) {
          w.record_ip_addr(row, name, x);
        } else if constexpr (std::is_same_v<X, std::string>) {
          w.record_str(row, name, x);
        } else {
          w.record_bytes(row, name, x);
        }
      },
      v);
}

// Serializes every recorded value into a fresh buffer; a failure is reported as a test failure,
// but the partial buffer is still returned.
Bytes finish(ColumnarWriter& writer, std::uint32_t num_rows) {
  common::VecWriter out;
  const auto r = writer.serialize(num_rows, std::nullopt, out);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return out.take();
}

// Declared columns are registered before any value, so they are written even when no row records
// one; values go in row by row, columns in model order.
Bytes write_model(const ModelFile& file, std::span<const RequiredColumn> declared = {}) {
  ColumnarWriter writer;
  for (const RequiredColumn& c : declared) writer.record_column_type(c.name, c.type, false);
  for (std::uint32_t row = 0; row < file.num_rows; ++row) {
    for (const ModelColumn& c : file.columns) {
      for (const Value& v : c.values[row]) record(writer, row, c.name, v);
    }
  }
  return finish(writer, file.num_rows);
}

// Wraps the opened reader in a shared pointer, because merge_columnar takes its inputs as shared
// readers.
Reader open_reader(const Bytes& bytes) {
  auto reader = ColumnarReader::open(bytes);
  EXPECT_TRUE(reader.has_value()) << (reader ? "" : reader.error().to_string());
  return std::make_shared<const ColumnarReader>(std::move(*reader));
}

// Hands any merge error back unchanged, so tests can check its kind and message.
common::IoResult<Bytes> try_merge(const std::vector<Reader>& readers, MergeRowOrder order,
                                  std::span<const RequiredColumn> required = {}) {
  common::VecWriter out;
  auto r = merge_columnar(readers, required, std::move(order), out);
  if (!r) return std::unexpected(r.error());
  return out.take();
}

// Fails the test when the merge fails and returns an empty buffer, so the caller's comparison
// fails instead of stopping the test.
Bytes merge(const std::vector<Reader>& readers, MergeRowOrder order, std::span<const RequiredColumn> required = {}) {
  auto r = try_merge(readers, std::move(order), required);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return r ? *r : Bytes{};
}

// The rebuild: the surviving rows, in output order, recorded afresh.
Bytes rebuild(const std::vector<ModelFile>& files, const std::vector<RowSource>& sources,
              std::span<const RequiredColumn> required = {}) {
  ColumnarWriter writer;
  for (const RequiredColumn& c : required) writer.record_column_type(c.name, c.type, false);
  // Output row out_row takes every value of source row sources[out_row].row from its model file,
  // in the same column order write_model used, so only the row ids differ from the inputs.
  for (std::uint32_t out_row = 0; out_row < sources.size(); ++out_row) {
    const ModelFile& f = files[sources[out_row].segment_ordinal];
    for (const ModelColumn& c : f.columns) {
      for (const Value& v : c.values[sources[out_row].row]) record(writer, out_row, c.name, v);
    }
  }
  return finish(writer, static_cast<std::uint32_t>(sources.size()));
}

// ---- What a columnar file reads back as ---------------------------------------

struct ReadColumn {
  std::size_t index_kind = 0;  // ColumnIndex variant: Empty, Full, Optional, Multivalued
  // Terms of a Str or Bytes column in dictionary order, so a position in this list is the ordinal
  // the column stores.
  std::vector<std::string> dictionary;
  // Per row, each value as text: dictionary terms for Str and Bytes, the address for IpAddr, and
  // the raw u64 for other types.
  std::vector<std::vector<std::string>> rows;

  friend bool operator==(const ReadColumn&, const ReadColumn&) = default;
};

// A file reduced to text so that two files compare equal when they read back the same, whatever
// their bytes.
struct ReadFile {
  std::uint32_t num_rows = 0;
  // Keyed by name and the column type as an int, so one name held with several types gives several
  // entries.
  std::map<std::pair<std::string, int>, ReadColumn> columns;

  friend bool operator==(const ReadFile&, const ReadFile&) = default;
};

std::string u64_text(std::uint64_t v) { return std::to_string(v); }

// Reads every column of a file into a ReadFile, recording the column index kind, the dictionary if
// any, and each row's values as text.
ReadFile read_file(const Bytes& bytes) {
  ReadFile out;
  const Reader reader = open_reader(bytes);
  if (!reader) return out;
  out.num_rows = reader->row_count();
  auto columns = reader->iter_columns();
  EXPECT_TRUE(columns.has_value());
  if (!columns) return out;
  for (const auto& [name, handle] : *columns) {
    ReadColumn rc;
    auto column = handle.open();
    EXPECT_TRUE(column.has_value()) << name << ": " << (column ? "" : column.error().to_string());
    if (!column) continue;
    rc.index_kind = column->column_index().variant().index();
    rc.rows.resize(out.num_rows);
    // IP columns are rendered as addresses; all other types are read through the lenient u64 view
    // below.
    if (const auto ip = column->to_ip_column()) {
      for (RowId r = 0; r < out.num_rows; ++r) {
        for (const common::Ipv6Addr& a : ip->values_for_doc(r)) rc.rows[r].push_back(a.to_string());
      }
    } else {
      // The lenient view gives each value as a u64: the ordinal for dictionary columns and the
      // stored number for the others.
      auto lenient = handle.open_u64_lenient();
      EXPECT_TRUE(lenient.has_value());
      // Finds the BytesColumn inside the column variant, if there is one; only Str and Bytes
      // columns carry a dictionary.
      const BytesColumn* dict = std::visit(
          [](const auto& c) -> const BytesColumn* {
            if constexpr (std::is_base_of_v<BytesColumn, std::decay_t<decltype(c)>>) {
              return &c;
            } else {
              return nullptr;
            }
          },
          column->variant());
      if (dict != nullptr) {
        // Streams the whole dictionary in key order, so the n-th key pushed is the term of ordinal
        // n.
        auto stream = dict->dictionary->range().into_stream();
        EXPECT_TRUE(stream.has_value());
        while (stream->advance()) rc.dictionary.emplace_back(stream->key().begin(), stream->key().end());
      }
      for (RowId r = 0; r < out.num_rows; ++r) {
        for (const std::uint64_t v : (**lenient).values_for_doc(r)) {
          // An ordinal past the dictionary's end is printed as a number instead of being indexed,
          // so a bad ordinal shows up as a mismatch and not as an out-of-range read.
          rc.rows[r].push_back(dict != nullptr && v < rc.dictionary.size() ? rc.dictionary[v] : u64_text(v));
        }
      }
    }
    // A second column with the same name and type would overwrite the first entry here.
    out.columns[{name, static_cast<int>(handle.column_type())}] = std::move(rc);
  }
  return out;
}

// ---- Row orders -----------------------------------------------------------------

std::vector<Reader> open_all(const std::vector<Bytes>& files) {
  std::vector<Reader> readers;
  for (const Bytes& f : files) readers.push_back(open_reader(f));
  return readers;
}

// Builds the alive bit set for one input; row r is set when alive[r] is true. It is serialized and
// reopened because ShuffledRowOrder holds read-only bit sets.
common::ReadOnlyBitSet bitset_of(const std::vector<bool>& alive) {
  common::BitSet set = common::BitSet::with_max_value(static_cast<std::uint32_t>(alive.size()));
  for (std::uint32_t r = 0; r < alive.size(); ++r) {
    if (alive[r]) set.insert(r);
  }
  common::VecWriter out;
  EXPECT_TRUE(set.serialize(out).has_value());
  auto ro = common::ReadOnlyBitSet::open(common::OwnedBytes(out.take()));
  EXPECT_TRUE(ro.has_value());
  return *ro;
}

// Every row of every input in stacked order: input 0's rows first, then input 1's, and so on.
std::vector<RowSource> all_rows(const std::vector<ModelFile>& files) {
  std::vector<RowSource> sources;
  for (std::uint32_t s = 0; s < files.size(); ++s) {
    for (RowId r = 0; r < files[s].num_rows; ++r) sources.push_back({s, r});
  }
  return sources;
}

// ---- Random models ----------------------------------------------------------------

struct Gen {
  // Seeded with the case's seed, so each model, delete pattern and shuffle is reproducible.
  std::mt19937_64 rng;
  explicit Gen(std::uint64_t seed) : rng(seed) {}
  // Uniform in [0, n-1]; callers pass n of at least 1.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
  // True with probability percent/100; chance(30) is true for draws 0 through 29 out of 100.
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
};

// How many values a row gets: missing, one, or several, per the column's shape.
int value_count(Gen& g, int shape) {
  switch (shape) {
    case 0: return 1;                                  // full
    case 1: return g.chance(30) ? 0 : 1;               // optional
    default: return static_cast<int>(g.below(4));      // multivalued
  }
}

// Builds one random input; every draw comes from g in a fixed order, so the seed and file_index
// decide the whole model.
ModelFile random_file(Gen& g, std::uint32_t num_rows, int file_index) {
  ModelFile f;
  f.num_rows = num_rows;
  // Adds column name with the given shape, drawing each value from make; a 15% skip leaves some
  // inputs without the column, which the merge must fill as missing rows.
  const auto add = [&](std::string name, ColumnType type, int shape, auto make) {
    if (g.chance(15)) return;  // some inputs lack the column
    ModelColumn c{std::move(name), type, std::vector<std::vector<Value>>(num_rows)};
    for (RowId r = 0; r < num_rows; ++r) {
      const int n = value_count(g, shape);
      for (int k = 0; k < n; ++k) c.values[r].push_back(make());
    }
    f.columns.push_back(std::move(c));
  };
  // Column "i" uses this shape; the other columns draw their own shape, so shapes differ across
  // columns and inputs.
  const int shape = static_cast<int>(g.below(3));
  add("i", ColumnType::I64, shape, [&] { return Value(NumericalValue::from_i64(static_cast<std::int64_t>(g.below(2000)) - 1000)); });
  add("u", ColumnType::U64, static_cast<int>(g.below(3)), [&] { return Value(NumericalValue::from_u64(g.below(100'000))); });
  // Huge unsigned numbers in one input, small signed ones elsewhere: merged as U64.
  if (file_index == 0) {
    // Values of 2^63 and above fit only an unsigned type, so the merged "mixed" column has to take
    // the type that holds these and the small I64 values of the other inputs.
    add("mixed", ColumnType::U64, 1, [&] { return Value(NumericalValue::from_u64((std::uint64_t{1} << 63) + g.below(1000))); });
  } else {
    add("mixed", ColumnType::I64, 1, [&] { return Value(NumericalValue::from_i64(static_cast<std::int64_t>(g.below(50)))); });
  }
  add("f", ColumnType::F64, static_cast<int>(g.below(3)), [&] {
    // Negative zero, zero and infinity check that float bit patterns survive the merge; ordinary
    // values are multiples of 1/8 below 131072.
    static constexpr double kSpecial[] = {-0.0, 0.0, 1.5, -2.25, std::numeric_limits<double>::infinity()};
    return Value(NumericalValue::from_f64(g.chance(20) ? kSpecial[g.below(5)] : static_cast<double>(g.below(1 << 20)) / 8));
  });
  add("b", ColumnType::Bool, static_cast<int>(g.below(3)), [&] { return Value(g.chance(50)); });
  add("d", ColumnType::DateTime, static_cast<int>(g.below(3)), [&] {
    // Timestamps are not whole seconds and may be negative: a draw of 0 gives -5 ns, a draw of 1
    // gives 1,000,000,002 ns.
    return Value(common::DateTime::from_timestamp_nanos(static_cast<std::int64_t>(g.below(1'000'000)) * 1'000'000'007 - 5));
  });
  add("ip", ColumnType::IpAddr, static_cast<int>(g.below(3)), [&] {
    return Value(common::Ipv6Addr::from_ipv4_mapped(10, 0, static_cast<std::uint8_t>(g.below(4)), static_cast<std::uint8_t>(g.below(256))));
  });
  // Text terms shared across inputs and terms of this input only.
  add("s", ColumnType::Str, static_cast<int>(g.below(3)), [&] {
    // Values drawn from "common" recur across inputs, while "own" values carry file_index, so the
    // merged dictionary must join shared and distinct terms.
    return Value(g.chance(50) ? "common" + std::to_string(g.below(20)) : "own" + std::to_string(file_index) + "-" + std::to_string(g.below(200)));
  });
  // One name as Bytes and as a number (a JSON path holding both).
  add("s", ColumnType::Bytes, static_cast<int>(g.below(3)), [&] {
    // Three-byte values: a first byte of 0 to 2, a random middle byte, then 0xFF.
    return Value(Bytes{static_cast<std::uint8_t>(g.below(3)), static_cast<std::uint8_t>(g.below(256)), 0xFF});
  });
  // A third type under the name "s", always optional, so one name ends up in both the string and
  // the numerical tables.
  add("s", ColumnType::I64, 1, [&] { return Value(NumericalValue::from_i64(static_cast<std::int64_t>(g.below(10)))); });
  return f;
}

// One parameter set: the RNG seed and the row count of each input, with one model per entry of
// sizes.
struct Case {
  std::uint64_t seed;
  std::vector<std::uint32_t> sizes;

  // Prints only the seed, so a failing parameter is named by its seed.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << "seed " << c.seed; }
};

class MergeRebuildTest : public ::testing::TestWithParam<Case> {};

// Every row order against the brute-force rebuild, for every column type.
TEST_P(MergeRebuildTest, MergeReadsBackAsTheRebuild) {
  // One generator feeds the models, the deletes and the shuffles, so the later steps depend on how
  // many values the models drew.
  Gen g(GetParam().seed);
  std::vector<ModelFile> models;
  for (std::size_t i = 0; i < GetParam().sizes.size(); ++i) {
    models.push_back(random_file(g, GetParam().sizes[i], static_cast<int>(i)));
  }
  std::vector<Bytes> files;
  for (const ModelFile& m : models) files.push_back(write_model(m));
  const std::vector<Reader> readers = open_all(files);

  // Stacked.
  {
    const std::vector<RowSource> sources = all_rows(models);
    const Bytes merged = merge(readers, StackMergeOrder::stack(readers));
    // Stacking every row must match a rebuild that keeps each row in place.
    EXPECT_EQ(read_file(merged), read_file(rebuild(models, sources)));
  }
  // Deleted rows: stacked order without them, then a shuffled order.
  std::vector<std::vector<bool>> alive;
  for (const ModelFile& m : models) {
    std::vector<bool> a(m.num_rows);
    // Each row survives with 80% chance; the alive vectors are shared by every deleted-row order
    // below.
    for (RowId r = 0; r < m.num_rows; ++r) a[r] = !g.chance(20);
    alive.push_back(a);
  }
  // One input loses every row.
  if (!alive.empty()) std::fill(alive.back().begin(), alive.back().end(), false);
  std::vector<RowSource> survivors;
  for (std::uint32_t s = 0; s < models.size(); ++s) {
    for (RowId r = 0; r < models[s].num_rows; ++r) {
      if (alive[s][r]) survivors.push_back({s, r});
    }
  }
  // Builds a ShuffledRowOrder with one alive entry per input, in input order; the order of
  // row_sources is taken as given.
  const auto shuffled_order = [&](const std::vector<RowSource>& sources) {
    ShuffledRowOrder order;
    order.row_sources = sources;
    for (std::size_t s = 0; s < models.size(); ++s) {
      // An input without deletes may also come without a bit set.
      const bool all_alive = std::ranges::all_of(alive[s], [](bool a) { return a; });
      // Inputs without deletes get no bit set at even positions and a full bit set at odd ones, so
      // both forms are covered.
      if (all_alive && s % 2 == 0) {
        order.alive_bitsets.emplace_back();
      } else {
        order.alive_bitsets.emplace_back(bitset_of(alive[s]));
      }
    }
    return order;
  };
  {
    const Bytes merged = merge(readers, shuffled_order(survivors));
    EXPECT_EQ(read_file(merged), read_file(rebuild(models, survivors)));
  }
  {
    std::vector<RowSource> shuffled = survivors;
    // Surviving rows in random order, so output rows interleave inputs and dictionary ordinals
    // have to be remapped row by row.
    std::shuffle(shuffled.begin(), shuffled.end(), g.rng);
    const Bytes merged = merge(readers, shuffled_order(shuffled));
    EXPECT_EQ(read_file(merged), read_file(rebuild(models, shuffled)));
  }
  // A new order of every row, without bit sets.
  {
    std::vector<RowSource> shuffled = all_rows(models);
    std::shuffle(shuffled.begin(), shuffled.end(), g.rng);
    // Every row is present, so no input needs a bit set; each of the models.size() entries is
    // nullopt.
    ShuffledRowOrder order{shuffled, std::vector<std::optional<common::ReadOnlyBitSet>>(models.size())};
    EXPECT_EQ(read_file(merge(readers, order)), read_file(rebuild(models, shuffled)));
  }
}

// Seed 2 has an input with no rows, and seed 4 has three inputs that are all empty.
INSTANTIATE_TEST_SUITE_P(Seeds, MergeRebuildTest,
                         ::testing::Values(Case{1, {40, 25, 60}}, Case{2, {1, 0, 7}}, Case{3, {200, 150, 90}},
                                           Case{4, {0, 0, 0}}));

// The merge of one input, stacked, writes the file our writer wrote.
TEST(ColumnarMergeTest, SingleStackedInputIsCopiedByteForByte) {
  Gen g(9);
  const ModelFile model = random_file(g, 120, 1);
  const Bytes file = write_model(model);
  const std::vector<Reader> readers = open_all({file});
  // Hex strings are compared so that a mismatch prints the differing bytes.
  EXPECT_EQ(testing::hex(merge(readers, StackMergeOrder::stack(readers))), testing::hex(file));
  // An identity shuffled order writes the same bytes.
  ShuffledRowOrder identity{all_rows({model}), {std::nullopt}};
  // Every row in its own place with no bit set, so the output must match the input byte for byte.
  EXPECT_EQ(testing::hex(merge(readers, identity)), testing::hex(file));
}

// ---- Edge cases --------------------------------------------------------------------

ModelFile file_with(std::uint32_t rows, std::vector<ModelColumn> columns) { return ModelFile{rows, std::move(columns)}; }

// One value per row: a list of n values becomes n rows of one value each.
std::vector<std::vector<Value>> one_each(std::vector<Value> values) {
  std::vector<std::vector<Value>> out;
  for (Value& v : values) out.push_back({std::move(v)});
  return out;
}

Value i64v(std::int64_t v) { return NumericalValue::from_i64(v); }
Value u64v(std::uint64_t v) { return NumericalValue::from_u64(v); }

// An optional column dense enough for the index's bit-set blocks, stacked
// and shuffled with deletes.
TEST(ColumnarMergeTest, DenseOptionalBlocksMergeAsTheRebuild) {
  std::vector<ModelFile> models;
  // A 7000-row input and a 9-row input of one U64 column; each input only has values in nine rows
  // out of ten.
  for (const std::uint32_t rows : {7000u, 9u}) {
    ModelColumn c{"o", ColumnType::U64, std::vector<std::vector<Value>>(rows)};
    for (RowId r = 0; r < rows; ++r) {
      // Row r%10 == 3 stays empty: rows 3, 13, 23 and so on have no value, so the column is
      // optional but dense.
      if (r % 10 != 3) c.values[r].push_back(NumericalValue::from_u64(r * 7 % 1000));
    }
    models.push_back(file_with(rows, {std::move(c)}));
  }
  const std::vector<Reader> readers = open_all({write_model(models[0]), write_model(models[1])});
  EXPECT_EQ(read_file(merge(readers, StackMergeOrder::stack(readers))), read_file(rebuild(models, all_rows(models))));
  std::vector<bool> alive(7000);
  std::vector<RowSource> sources;
  for (RowId r = 0; r < 7000; ++r) {
    // A quarter of input 0 is deleted: rows 1, 5, 9 and so on.
    alive[r] = r % 4 != 1;
    if (alive[r]) sources.push_back({0, r});
  }
  // Input 1 is pushed as rows 8 down to 0 after input 0's survivors, in ascending order.
  for (RowId r = 0; r < 9; ++r) sources.push_back({1, 8 - r});
  // After reversing, the output starts with input 1's rows 0 to 8, then input 0's survivors from
  // 6999 downward.
  std::ranges::reverse(sources);
  // Only input 0 has deletes; input 1 gets no bit set.
  ShuffledRowOrder order{sources, {bitset_of(alive), std::nullopt}};
  EXPECT_EQ(read_file(merge(readers, order)), read_file(rebuild(models, sources)));
}


// Input a has 3 rows and no columns and input b has 2 rows of "a", so stacked "a" holds values
// only in rows 3 and 4.
TEST(ColumnarMergeTest, ColumnOfOneStackedInputBecomesOptional) {
  const Bytes a = write_model(file_with(3, {}));
  const Bytes b = write_model(file_with(2, {{"a", ColumnType::U64, one_each({u64v(7), u64v(8)})}}));
  const std::vector<Reader> readers = open_all({a, b});
  const StackMergeOrder order = StackMergeOrder::stack(readers);
  // Running totals of row counts: 3 rows, then 3 + 2 = 5.
  EXPECT_EQ(order.cumulative_rows, (std::vector<RowId>{3, 5}));
  const ReadFile merged = read_file(merge(readers, order));
  EXPECT_EQ(merged.num_rows, 5u);
  ASSERT_EQ(merged.columns.size(), 1u);
  const ReadColumn& col = merged.columns.begin()->second;
  // Rows 0 to 2 come from input a and are empty, so the merged column is optional even though it
  // is full within b.
  EXPECT_EQ(col.index_kind, 2u);  // Optional
  EXPECT_EQ(col.rows, (std::vector<std::vector<std::string>>{{}, {}, {}, {u64_text(common::i64_to_u64(7))},
                                                             {u64_text(common::i64_to_u64(8))}}));
}

// The numerical type of a name held with several types.
TEST(ColumnarMergeTest, NumericalTypeFollowsTheInputsExtremes) {
  // Each entry gives the values of "a" in input a (stored as I64) and in input b (stored as U64),
  // and the column type the merge must choose.
  struct Row {
    std::vector<Value> first;
    std::vector<Value> second;
    ColumnType expected;
  };
  const std::uint64_t two63 = std::uint64_t{1} << 63;
  // Entries 1 and 2 mix the negative -5 with large unsigned values; entry 3 has no negative and
  // reaches 2^63; entry 4 stays small.
  const Row rows[] = {
      {{i64v(-5), i64v(10)}, {u64v(0), u64v(two63 + 20)}, ColumnType::F64},
      {{i64v(-5), i64v(10)}, {u64v(two63 - 1)}, ColumnType::F64},
      {{i64v(0), i64v(10)}, {u64v(two63)}, ColumnType::U64},
      {{i64v(-5), i64v(10)}, {u64v(0), u64v(20)}, ColumnType::I64},
  };
  for (const Row& row : rows) {
    const Bytes a = write_model(file_with(static_cast<std::uint32_t>(row.first.size()),
                                          {{"a", ColumnType::I64, one_each(row.first)}}));
    const Bytes b = write_model(file_with(static_cast<std::uint32_t>(row.second.size()),
                                          {{"a", ColumnType::U64, one_each(row.second)}}));
    const std::vector<Reader> readers = open_all({a, b});
    // Both inputs are stacked and the merged file is reopened, so the type checked is the one
    // written to disk.
    const Reader merged = open_reader(merge(readers, StackMergeOrder::stack(readers)));
    auto handles = merged->read_columns("a");
    ASSERT_TRUE(handles.has_value());
    ASSERT_EQ(handles->size(), 1u);
    EXPECT_EQ(handles->at(0).column_type(), row.expected);
  }
}

// Stacks I64 values with a U64 2^63, and reads the merged column as u64 values.
TEST(ColumnarMergeTest, NumericalValuesAreCoercedToTheMergedType) {
  // -5 and 10 as I64, 20 as U64 (written as I64 by the writer) and 2^63 as U64.
  const Bytes a = write_model(file_with(2, {{"a", ColumnType::I64, one_each({i64v(3), i64v(10)})}}));
  const Bytes b = write_model(file_with(1, {{"a", ColumnType::U64, one_each({u64v(std::uint64_t{1} << 63)})}}));
  const std::vector<Reader> readers = open_all({a, b});
  const Reader merged = open_reader(merge(readers, StackMergeOrder::stack(readers)));
  auto handles = merged->read_columns("a");
  ASSERT_TRUE(handles.has_value());
  auto column = handles->at(0).open();
  ASSERT_TRUE(column.has_value());
  // The merged "a" has to be a u64 column, since 2^63 does not fit I64.
  const auto* u = std::get_if<Column<std::uint64_t>>(&column->variant());
  ASSERT_NE(u, nullptr);
  // The I64 values 3 and 10 read back as the same numbers in the u64 column.
  EXPECT_EQ(u->values_for_doc(0), std::vector<std::uint64_t>{3});
  EXPECT_EQ(u->values_for_doc(1), std::vector<std::uint64_t>{10});
  EXPECT_EQ(u->values_for_doc(2), std::vector<std::uint64_t>{std::uint64_t{1} << 63});
}

TEST(ColumnarMergeTest, RequiredColumnsAreWrittenWithoutInputs) {
  // Required columns of three types, none of them present in the input.
  const std::vector<RequiredColumn> required = {{"n", ColumnType::I64}, {"t", ColumnType::Str}, {"ip", ColumnType::IpAddr}};
  for (const std::uint32_t rows : {0u, 3u}) {
    const Bytes a = write_model(file_with(rows, {}));
    const std::vector<Reader> readers = open_all({a});
    const Bytes merged = merge(readers, StackMergeOrder::stack(readers), required);
    // What our writer gives for declared columns without values.
    EXPECT_EQ(testing::hex(merged), testing::hex(write_model(file_with(rows, {}), required))) << rows;
    const ReadFile read = read_file(merged);
    ASSERT_EQ(read.columns.size(), 3u);
    for (const auto& [key, column] : read.columns) {
      // With 0 rows, a column with no values is Full; with 3 rows and no values it is Optional.
      EXPECT_EQ(column.index_kind, rows == 0 ? 1u : 2u) << key.first;  // Full / Optional
      EXPECT_TRUE(column.dictionary.empty());
    }
  }
  // And with no input at all.
  const Bytes none = merge({}, StackMergeOrder{}, required);
  // Merging no readers with a default StackMergeOrder still writes an empty file holding every
  // required column.
  EXPECT_EQ(read_file(none).num_rows, 0u);
  EXPECT_EQ(read_file(none).columns.size(), 3u);
}

TEST(ColumnarMergeTest, RequiredColumnsOfOneNameMustAgree) {
  const std::vector<Reader> readers = open_all({write_model(file_with(1, {}))});
  // One name required as both I64 and U64 cannot be satisfied, so the merge refuses it with the
  // conflict message.
  const std::vector<RequiredColumn> conflict = {{"a", ColumnType::I64}, {"a", ColumnType::U64}};
  auto r = try_merge(readers, StackMergeOrder::stack(readers), conflict);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidInput);
  EXPECT_EQ(r.error().to_string(), kRequiredColumnConflictMessage);

  // Repeating an identical requirement is accepted; I64 and Str of one name are separate columns,
  // so two are written.
  const std::vector<RequiredColumn> twice = {{"a", ColumnType::I64}, {"a", ColumnType::I64}, {"a", ColumnType::Str}};
  auto ok = try_merge(readers, StackMergeOrder::stack(readers), twice);
  ASSERT_TRUE(ok.has_value());
  // One numerical column and one string column named "a".
  EXPECT_EQ(read_file(*ok).columns.size(), 2u);

  // A name with an embedded zero byte is refused before merging.
  const std::vector<RequiredColumn> zero = {{std::string("a\0b", 3), ColumnType::I64}};
  auto refused = try_merge(readers, StackMergeOrder::stack(readers), zero);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), kKeyWithZeroByteMessage);
}

TEST(ColumnarMergeTest, RequiredNumericalTypeThatCannotHoldTheValuesFails) {
  struct Row {
    ColumnType stored;
    Value value;
    ColumnType required;
  };
  // Each entry stores a value that the required type cannot hold: -1 as U64, 2^63 as I64, and 1.5
  // as I64 or U64.
  const Row rows[] = {
      {ColumnType::I64, i64v(-1), ColumnType::U64},
      {ColumnType::U64, u64v(std::uint64_t{1} << 63), ColumnType::I64},
      {ColumnType::F64, Value(NumericalValue::from_f64(1.5)), ColumnType::I64},
      {ColumnType::F64, Value(NumericalValue::from_f64(1.5)), ColumnType::U64},
  };
  for (const Row& row : rows) {
    const std::vector<Reader> readers = open_all({write_model(file_with(1, {{"a", row.stored, {{row.value}}}}))});
    const std::vector<RequiredColumn> required = {{"a", row.required}};
    auto r = try_merge(readers, StackMergeOrder::stack(readers), required);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidInput);
    EXPECT_EQ(r.error().to_string(), "");
  }
  // A required F64 takes any number.
  const std::vector<Reader> readers = open_all({write_model(file_with(1, {{"a", ColumnType::I64, {{i64v(-1)}}}}))});
  const std::vector<RequiredColumn> f64 = {{"a", ColumnType::F64}};
  auto r = try_merge(readers, StackMergeOrder::stack(readers), f64);
  ASSERT_TRUE(r.has_value());
  // The lenient view shows the stored u64 bits, so -1 as a required F64 reads back as
  // f64_to_u64(-1.0).
  EXPECT_EQ(read_file(*r).columns.begin()->second.rows[0], std::vector<std::string>{u64_text(common::f64_to_u64(-1.0))});
}

TEST(ColumnarMergeTest, StrAndBytesOfOneNameStayTwoColumns) {
  const Bytes a = write_model(file_with(1, {{"a", ColumnType::Str, {{Value(std::string("x"))}}},
                                            {"a", ColumnType::Bytes, {{Value(Bytes{1, 2})}}}}));
  // The same input twice, holding "a" as both Str and Bytes; both types have dictionaries, but
  // they must not be joined.
  const std::vector<Reader> readers = open_all({a, a});
  const Reader merged = open_reader(merge(readers, StackMergeOrder::stack(readers)));
  auto handles = merged->read_columns("a");
  ASSERT_TRUE(handles.has_value());
  ASSERT_EQ(handles->size(), 2u);
  // read_columns returns the Bytes column before the Str column.
  EXPECT_EQ(handles->at(0).column_type(), ColumnType::Bytes);
  EXPECT_EQ(handles->at(1).column_type(), ColumnType::Str);
}

TEST(ColumnarMergeTest, DeletedRowsTakeTheirValuesAndTermsAlong) {
  // Row 1 alone holds "gone", column "dead" and the only row without "opt";
  // row 2 alone holds two values of "multi".
  const Bytes a = write_model(file_with(
      3, {{"t", ColumnType::Str, one_each({Value(std::string("b")), Value(std::string("gone")), Value(std::string("a"))})},
          {"dead", ColumnType::U64, {{}, {u64v(1)}, {}}},
          {"opt", ColumnType::U64, {{u64v(1)}, {}, {u64v(3)}}},
          {"multi", ColumnType::U64, {{u64v(1)}, {u64v(2)}, {u64v(3), u64v(4)}}}}));
  const std::vector<Reader> readers = open_all({a});
  // Keeps source row 2, then row 0; row 1 is dead in the bit set and absent from the order.
  ShuffledRowOrder order{{{0, 2}, {0, 0}}, {bitset_of({true, false, true})}};
  const ReadFile merged = read_file(merge(readers, order));
  // "dead" had a value only in row 1, so with no values left it is not written.
  EXPECT_EQ(merged.columns.count({"dead", 0}), 0u);
  const ReadColumn& t = merged.columns.at({"t", 4});
  // "gone" only lived in row 1, so the merged dictionary drops it and renumbers the rest: a is 0,
  // b is 1.
  EXPECT_EQ(t.dictionary, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(t.rows, (std::vector<std::vector<std::string>>{{"a"}, {"b"}}));
  // The only row without "opt" was deleted, so each surviving row has exactly one value.
  EXPECT_EQ(merged.columns.at({"opt", 0}).index_kind, 1u);    // Full
  EXPECT_EQ(merged.columns.at({"multi", 0}).index_kind, 3u);  // Multivalued
  // Without row 2, "multi" has one value per row: Full.
  ShuffledRowOrder without_two{{{0, 0}}, {bitset_of({true, false, false})}};
  // Dropping row 2, the only row with two values, leaves one value per row.
  EXPECT_EQ(read_file(merge(readers, without_two)).columns.at({"multi", 0}).index_kind, 1u);
  // A required column whose values were all deleted is still written.
  const std::vector<RequiredColumn> required = {{"dead", ColumnType::U64}};
  // Once "dead" is required, it is written even with no surviving value.
  EXPECT_EQ(read_file(merge(readers, order, required)).columns.count({"dead", 1}), 1u);
}

// Row value counts are 2,1 in a, then 1,0,1 in b, then 1 in c; stacking must continue the running
// start offsets across inputs.
TEST(ColumnarMergeTest, StackedStartOffsetsContinueAcrossInputs) {
  const Bytes a = write_model(file_with(2, {{"m", ColumnType::U64, {{u64v(1), u64v(2)}, {u64v(3)}}}}));
  const Bytes b = write_model(file_with(3, {{"m", ColumnType::U64, {{u64v(4)}, {}, {u64v(5)}}}}));
  const Bytes c = write_model(file_with(1, {{"m", ColumnType::U64, {{u64v(6)}}}}));
  const std::vector<Reader> readers = open_all({a, b, c});
  const Reader merged = open_reader(merge(readers, StackMergeOrder::stack(readers)));
  auto handles = merged->read_columns("m");
  ASSERT_TRUE(handles.has_value());
  auto column = handles->at(0).open();
  ASSERT_TRUE(column.has_value());
  const auto* multi = std::get_if<MultivaluedIndex>(&column->column_index().variant());
  ASSERT_NE(multi, nullptr);
  auto offsets = multi->start_index_column->iter();
  // One offset per row plus a final one: 0, 0+2=2, 3, 4, 4 for b's empty row, 5, then 6 after c.
  EXPECT_EQ(testing::collect(*offsets), (std::vector<RowId>{0, 2, 3, 4, 4, 5, 6}));
}

TEST(ColumnarMergeTest, StackedDictionariesAreUnitedInByteOrder) {
  const Bytes a = write_model(file_with(2, {{"t", ColumnType::Str, one_each({Value(std::string("c")), Value(std::string("b"))})}}));
  const Bytes b = write_model(file_with(2, {{"t", ColumnType::Str, one_each({Value(std::string("a")), Value(std::string("c"))})}}));
  const std::vector<Reader> readers = open_all({a, b});
  const Reader merged = open_reader(merge(readers, StackMergeOrder::stack(readers)));
  auto handles = merged->read_columns("t");
  ASSERT_TRUE(handles.has_value());
  auto ordinals = handles->at(0).open_u64_lenient();
  ASSERT_TRUE(ordinals.has_value());
  std::vector<std::uint64_t> values;
  // Reads the first ordinal of each of the four stacked rows.
  for (RowId r = 0; r < 4; ++r) values.push_back(*(**ordinals).first(r));
  // a 0, b 1, c 2: input 0 maps [b c] -> [1 2], input 1 maps [a c] -> [0 2].
  EXPECT_EQ(values, (std::vector<std::uint64_t>{2, 1, 0, 2}));
}

// ---- Errors ---------------------------------------------------------------------------

TEST(ColumnarMergeTest, RowOrdersThatDoNotFitTheInputsAreRefused) {
  // Input a has 2 rows and input b has 1, so a valid order covers 3 rows across 2 inputs.
  const Bytes a = write_model(file_with(2, {{"x", ColumnType::U64, one_each({u64v(1), u64v(2)})}}));
  const Bytes b = write_model(file_with(1, {}));
  const std::vector<Reader> readers = open_all({a, b});
  // Each order breaks the inputs' shape in one way: too few stack entries, a stack total of 4, one
  // bit set for two inputs, input 2 out of range, a row past a's end, a repeated row, a missing
  // row, and a row listed though its bit set marks it dead.
  const std::vector<MergeRowOrder> orders = {
      StackMergeOrder{{2}},
      StackMergeOrder{{2, 4}},
      ShuffledRowOrder{{{0, 0}, {0, 1}, {1, 0}}, {std::nullopt}},
      ShuffledRowOrder{{{0, 0}, {0, 1}, {2, 0}}, {std::nullopt, std::nullopt}},
      ShuffledRowOrder{{{0, 0}, {0, 2}, {1, 0}}, {std::nullopt, std::nullopt}},
      ShuffledRowOrder{{{0, 0}, {0, 0}, {1, 0}}, {std::nullopt, std::nullopt}},
      ShuffledRowOrder{{{0, 0}, {1, 0}}, {std::nullopt, std::nullopt}},
      ShuffledRowOrder{{{0, 0}, {0, 1}}, {bitset_of({true, false}), std::nullopt}},
  };
  for (std::size_t i = 0; i < orders.size(); ++i) {
    auto r = try_merge(readers, orders[i]);
    ASSERT_FALSE(r.has_value()) << i;
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidInput) << i;
    EXPECT_EQ(r.error().to_string(), kRowOrderMismatchMessage) << i;
  }
}

// Appends the low n bytes of v, least significant first: v = 0x0102 with n = 4 gives 02 01 00 00.
void append_le(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A columnar file of the given columns (key, bytes) and row count.
Bytes handmade_file(const std::vector<std::pair<Bytes, Bytes>>& columns, std::uint32_t rows) {
  // Column bytes go first, each registered in a range sstable under its key with its byte range;
  // then come the sstable, its 8-byte length, the 4-byte row count and the footer.
  Bytes out;
  common::VecWriter dir;
  sstable::Writer<sstable::RangeSSTable> writer(dir);
  for (const auto& [key, bytes] : columns) {
    const std::size_t start = out.size();
    out.insert(out.end(), bytes.begin(), bytes.end());
    EXPECT_TRUE(writer.insert(common::ByteSpan(key), common::ByteRange{start, out.size()}).has_value());
  }
  EXPECT_TRUE(std::move(writer).finish().has_value());
  const Bytes d = dir.take();
  out.insert(out.end(), d.begin(), d.end());
  // The directory length and the row count follow the directory, the order in which handmade_file
  // lays out the trailer.
  append_le(out, d.size(), 8);
  append_le(out, rows, 4);
  const auto foot = footer();
  out.insert(out.end(), foot.begin(), foot.end());
  return out;
}

// The bytes of column `name` in a file our writer wrote.
Bytes column_bytes(const Bytes& file, std::string_view name) {
  // Takes a column's raw bytes from a writer-made file, so that handmade_file can re-pack them
  // under another key or row count.
  const Reader reader = open_reader(file);
  auto handles = reader->read_columns(name);
  EXPECT_TRUE(handles.has_value() && handles->size() == 1);
  // The slice holds only this column's bytes, without the directory or the trailer.
  auto bytes = handles->at(0).file_slice().read_bytes();
  return Bytes(bytes->as_slice().begin(), bytes->as_slice().end());
}

TEST(ColumnarMergeTest, CorruptInputsAreInvalidData) {
  const Bytes good = write_model(file_with(3, {{"x", ColumnType::U64, one_each({u64v(1), u64v(2), u64v(3)})},
                                               {"t", ColumnType::Str, {{Value(std::string("a")), Value(std::string("b"))}, {}, {Value(std::string("c"))}}}}));
  // "x" holds one value per row over 3 rows; "t" holds two values, none, then one, so it is
  // multivalued.
  const Bytes x = column_bytes(good, "x");
  const Bytes t = column_bytes(good, "t");
  // Keys are the column name, a zero separator, then a one-byte type code.
  const Bytes x_key = {'x', 0, 1};
  const Bytes t_key = {'t', 0, 4};
  struct Row {
    const char* what;
    Bytes file;
  };
  const Row rows[] = {
      // A Full column of 3 values in a file of 4 rows.
      {"rows", handmade_file({{x_key, x}}, 4)},
      // A multivalued column of 3 rows in a file of 2 rows.
      {"multivalued rows", handmade_file({{t_key, t}}, 2)},
      // A name holding the byte 0.
      {"zero byte", handmade_file({{Bytes{'a', 0, 'b', 0, 1}, x}}, 3)},
      // An unknown type code.
      {"code", handmade_file({{Bytes{'x', 0, 9}, x}}, 3)},
      // A key without the separator.
      {"short key", handmade_file({{Bytes{1}, x}}, 3)},
  };
  // Each bad file is stacked after the good one, so the merge gets past a valid input before it
  // reaches the damage.
  for (const Row& row : rows) {
    const std::vector<Reader> readers = open_all({good, row.file});
    auto r = try_merge(readers, StackMergeOrder::stack(readers));
    ASSERT_FALSE(r.has_value()) << row.what;
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidData) << row.what;
  }
}

// Damage anywhere in an input gives an error or a merge, never a fault.
TEST(ColumnarMergeTest, DamagedInputsNeverFault) {
  // Two small random inputs; only the first is damaged.
  Gen g(11);
  const Bytes good = write_model(random_file(g, 6, 1));
  const Bytes other = write_model(random_file(g, 5, 2));
  // One damage per byte: a low bit, a high bit or most bits flipped.
  static constexpr std::uint8_t kMasks[] = {0x01, 0x80, 0xFE};
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    {
      // The mask rotates with the position, so each byte gets one of the three flips.
      const std::uint8_t mask = kMasks[pos % 3];
      Bytes damaged = good;
      damaged[pos] ^= mask;
      auto reader = ColumnarReader::open(damaged);
      // A row count a damaged trailer inflates is merged row by row; keep the test short.
      if (!reader || reader->row_count() > 1000) continue;
      // The undamaged input comes first and the damaged one second.
      const std::vector<Reader> readers = {open_reader(other), std::make_shared<const ColumnarReader>(std::move(*reader))};
      (void)try_merge(readers, StackMergeOrder::stack(readers));
      // Lists every row of both inputs with no bit sets, so this order fits the damaged reader's
      // row count.
      ShuffledRowOrder order;
      order.alive_bitsets = {std::nullopt, std::nullopt};
      for (std::uint32_t s = 0; s < 2; ++s) {
        for (RowId r = 0; r < readers[s]->row_count(); ++r) order.row_sources.push_back({s, r});
      }
      // Reversed, the order starts with the damaged input's last row and interleaves nothing,
      // which reaches its data in a different order from the stacked merge.
      std::ranges::reverse(order.row_sources);
      (void)try_merge(readers, std::move(order));
    }
  }
}

}  // namespace
}  // namespace sarvik::columnar
