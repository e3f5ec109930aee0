/*
 * Tests range matching over fast-field columns and range queries on both of their paths.
 * RangeDocSet runs over u64 columns written with ColumnarWriter and read back, for full, optional
 * and multivalued rows. Its output and seeks are compared with a brute-force scan, and further
 * cases check its window sizes. Range queries then run for six value types on a segment holding
 * both postings and a fast column for "v", once with a schema marking the field fast and once
 * without. Both results must equal a scan comparing serialized value bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include "memory_segment.hpp"
#include "sarvik/columnar/writer/columnar_writer.hpp"
#include "sarvik/fastfield/fast_fields_writer.hpp"
#include "sarvik/query/range/fast_field_range_query.hpp"
#include "sarvik/query/range/range_query.hpp"
#include "sarvik/schema/document/owned_value.hpp"

namespace sarvik {
namespace {

using columnar::Column;
using columnar::ColumnarReader;
using columnar::ColumnarWriter;
using columnar::NumericalValue;
using Kind = ByteBound::Kind;

// A u64 column "v" of `values.size()` rows written and read back; each row
// holds its listed values (none, one or several).
Column<std::uint64_t> u64_column(const std::vector<std::vector<std::uint64_t>>& values) {
  // The column is declared as U64 up front; rows with no values still count toward the row total
  // given to serialize.
  ColumnarWriter writer;
  writer.record_column_type("v", columnar::ColumnType::U64, false);
  for (std::uint32_t row = 0; row < values.size(); ++row) {
    for (std::uint64_t v : values[row]) writer.record_numerical(row, "v", NumericalValue::from_u64(v));
  }
  common::VecWriter out;
  // Setup checks use EXPECT rather than ASSERT because gtest's ASSERT macros need a void function,
  // and this one returns the column.
  EXPECT_TRUE(writer.serialize(static_cast<std::uint32_t>(values.size()), std::nullopt, out));
  auto reader = ColumnarReader::open(out.take());
  EXPECT_TRUE(reader);
  auto handles = reader->read_columns("v");
  EXPECT_TRUE(handles && handles->size() == 1);
  // open_u64_lenient gives an optional column inside a result, and both layers must hold a value.
  auto column = handles->front().open_u64_lenient();
  EXPECT_TRUE(column && *column);
  return std::move(**column);
}

std::vector<DocId> drain(DocSet& docs) {
  std::vector<DocId> out;
  for (DocId d = docs.doc(); d != DOC_ID_END; d = docs.advance()) out.push_back(d);
  return out;
}

std::vector<DocId> brute_force(const std::vector<std::vector<std::uint64_t>>& values, std::uint64_t low,
                               std::uint64_t high) {
  std::vector<DocId> out;
  for (DocId d = 0; d < values.size(); ++d) {
    // Bounds are inclusive. A row matches if any of its values lies in [low, high], so empty rows
    // never match and an inverted range matches nothing.
    if (std::any_of(values[d].begin(), values[d].end(), [&](std::uint64_t v) { return low <= v && v <= high; })) {
      out.push_back(d);
    }
  }
  return out;
}

TEST(RangeDocSet, EveryCardinalityAgainstBruteForce) {
  std::mt19937 rng(113);
  // Full (one value per row), optional (at most one), multivalued (any number).
  for (const unsigned max_values : {1u, 2u, 3u}) {
    // With max_values 1 every row gets exactly one value; otherwise n is 0 or 1 for a max of 2,
    // and 0 to 2 for a max of 3.
    const bool full = max_values == 1;
    std::vector<std::vector<std::uint64_t>> values(3000);
    for (auto& row : values) {
      const unsigned n = full ? 1 : rng() % max_values;
      for (unsigned k = 0; k < n; ++k) row.push_back(1000 + rng() % 200);
    }
    const Column<std::uint64_t> column = u64_column(values);
    // Values lie in 1000..1199, so these ranges cover every value, a slice, a single value, only
    // values below, a range past the top and an inverted range.
    for (const auto& [low, high] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {1000, 1199}, {1050, 1060}, {1100, 1100}, {0, 999}, {1199, 5000}, {1120, 1110}}) {
      const auto expected = brute_force(values, low, high);
      RangeDocSet<std::uint64_t> docs({low, high}, column);
      EXPECT_EQ(drain(docs), expected) << max_values << " " << low << ".." << high;
      // Seeks of growing targets, near and far, land on the first match at or after each.
      RangeDocSet<std::uint64_t> sought({low, high}, column);
      // The step is 401 when target is a multiple of 3 and 41 otherwise: 7, 48, 449, 490, ... This
      // mixes short and long jumps and runs past the 3000 rows.
      for (DocId target = 7; target < 3200; target += 1 + (target % 3 == 0 ? 400 : 40)) {
        const auto it = std::lower_bound(expected.begin(), expected.end(), target);
        const DocId want = it == expected.end() ? DOC_ID_END : *it;
        // A seek to a target the set has already reached or passed must leave it on its current
        // doc.
        if (sought.doc() >= target) {
          EXPECT_EQ(sought.seek(target), sought.doc());
          continue;
        }
        // Otherwise the seek lands on the first expected doc at or after target, or on DOC_ID_END
        // if none is left.
        EXPECT_EQ(sought.seek(target), want) << target;
      }
    }
  }
}

TEST(RangeDocSet, MultivaluedDocumentOnceAcrossWindows) {
  // Rows 127 and 128 straddle the first window's end; each has two values in range.
  std::vector<std::vector<std::uint64_t>> values(400);
  values[127] = {5, 6};
  values[128] = {5, 7};
  // Three equal values in range still give one match, and row 399 matches through its 5 alone.
  values[255] = {6, 6, 6};
  values[399] = {1, 5};
  const Column<std::uint64_t> column = u64_column(values);
  RangeDocSet<std::uint64_t> docs({5, 7}, column);
  EXPECT_EQ(drain(docs), (std::vector<DocId>{127, 128, 255, 399}));
}

TEST(RangeDocSet, WindowsGrowToTheCapAndFarSeeksShrinkThem) {
  // 300,000 rows of 1 and a last row of 2 make the range on 2 scan every window before finding a
  // match.
  std::vector<std::vector<std::uint64_t>> values(300'000, std::vector<std::uint64_t>{1});
  values.back() = {2};
  const Column<std::uint64_t> column = u64_column(values);
  RangeDocSet<std::uint64_t> last({2, 2}, column);
  // 128, 256, ... 65,536, then 100,000 twice: the last window reaches the end.
  EXPECT_EQ(last.doc(), 299'999u);
  EXPECT_EQ(last.window_size(), kRangeWindowMax);
  EXPECT_EQ(last.advance(), DOC_ID_END);
  EXPECT_EQ(last.doc(), DOC_ID_END);

  RangeDocSet<std::uint64_t> ones({1, 1}, column);
  EXPECT_EQ(ones.window_size(), 256u);  // doubled after the first window
  EXPECT_EQ(ones.seek(200'000), 200'000u);
  EXPECT_EQ(ones.window_size(), 256u);  // a far first seek restarts at 128, then one fetch
  EXPECT_EQ(ones.seek(200'100), 200'100u);
  // Doc 299,999 holds 2, not 1, so nothing matches at or after it.
  EXPECT_EQ(ones.seek(299'999), DOC_ID_END);
  // Seeking to DOC_ID_END once the set has ended keeps it there.
  EXPECT_EQ(ones.seek(DOC_ID_END), DOC_ID_END);
}

// ---- Range queries on both paths, at the type edges ----

const Field kValue = Field::from_field_id(0);

// One value type: how to make its terms and fast values, and edge values.
struct TypeCase {
  const char* name;
  Type type;
  // Builds the field type with the fast flag on or off.
  std::function<FieldType(bool fast)> field_type;
  std::vector<Term> pool;  // edge values first: the type's smallest and largest
  // Turns a pool term back into a value for the fast-field writer.
  std::function<OwnedValue(const Term&)> owned;
};

std::vector<TypeCase> type_cases() {
  using common::Ipv6Addr;
  constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
  constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Adapts a FieldType maker that takes NumericOptions into one making an indexed field, with the
  // fast flag chosen per call.
  const auto numeric = [](FieldType (*make)(NumericOptions)) {
    return [make](bool fast) { return make(NumericOptions{.indexed = true, .fast = fast}); };
  };
  // Converts seconds to a DateTime through nanoseconds: ±9,000,000,000 s becomes ±9e18 ns, just
  // inside the int64 range of about ±9.22e18.
  const auto secs = [](std::int64_t s) { return common::DateTime::from_timestamp_nanos(s * 1'000'000'000); };
  std::vector<TypeCase> cases;
  cases.push_back({"u64", Type::U64, numeric(&FieldType::u64),
                   {Term::from_field_u64(kValue, 0), Term::from_field_u64(kValue, ~std::uint64_t{0}),
                    Term::from_field_u64(kValue, 3), Term::from_field_u64(kValue, 4),
                    Term::from_field_u64(kValue, 5), Term::from_field_u64(kValue, 1'000'000)},
                   [](const Term& t) { return OwnedValue::from_u64(*t.value().as_u64()); }});
  cases.push_back({"i64", Type::I64, numeric(&FieldType::i64),
                   {Term::from_field_i64(kValue, i64_min), Term::from_field_i64(kValue, i64_max),
                    Term::from_field_i64(kValue, -5), Term::from_field_i64(kValue, -1), Term::from_field_i64(kValue, 0),
                    Term::from_field_i64(kValue, 3)},
                   [](const Term& t) { return OwnedValue::from_i64(*t.value().as_i64()); }});
  // The f64 edges are the infinities, so both paths must order them around the finite values.
  cases.push_back({"f64", Type::F64, numeric(&FieldType::f64),
                   {Term::from_field_f64(kValue, -inf), Term::from_field_f64(kValue, inf),
                    Term::from_field_f64(kValue, -2.5), Term::from_field_f64(kValue, 0.0),
                    Term::from_field_f64(kValue, 0.5), Term::from_field_f64(kValue, 1e300)},
                   [](const Term& t) { return OwnedValue::from_f64(*t.value().as_f64()); }});
  // bool has only two values, and both are edges.
  cases.push_back({"bool", Type::Bool, numeric(&FieldType::boolean),
                   {Term::from_field_bool(kValue, false), Term::from_field_bool(kValue, true)},
                   [](const Term& t) { return OwnedValue::from_bool(*t.value().as_bool()); }});
  cases.push_back({"date", Type::Date,
                   [](bool fast) { return FieldType::date(DateOptions{.indexed = true, .fast = fast}); },
                   {Term::from_field_date(kValue, secs(-9'000'000'000)), Term::from_field_date(kValue, secs(9'000'000'000)),
                    Term::from_field_date(kValue, secs(-1)), Term::from_field_date(kValue, secs(0)),
                    Term::from_field_date(kValue, secs(1'700'000'000))},
                   [](const Term& t) { return OwnedValue::from_date(*t.value().as_date()); }});
  // All octets at 0xFF make the largest address, the IP pool's second edge.
  Ipv6Addr ones;
  ones.octets.fill(0xFF);
  cases.push_back({"ip", Type::IpAddr,
                   [](bool fast) { return FieldType::ip_addr(IpAddrOptions{.fast = fast, .indexed = true}); },
                   {Term::from_field_ip_addr(kValue, Ipv6Addr{}), Term::from_field_ip_addr(kValue, ones),
                    Term::from_field_ip_addr(kValue, Ipv6Addr::from_ipv4_mapped(10, 0, 0, 1)),
                    Term::from_field_ip_addr(kValue, Ipv6Addr::from_ipv4_mapped(10, 0, 0, 9)),
                    Term::from_field_ip_addr(kValue, Ipv6Addr::from_u128(common::u128{1} << 100))},
                   [](const Term& t) { return OwnedValue::from_ip_addr(*t.value().as_ip_addr()); }});
  return cases;
}

Schema schema_of(const TypeCase& c, bool fast) {
  SchemaBuilder builder;
  // The schema holds the single field "v", with the case's type and the given fast flag.
  builder.add_field(FieldEntry("v", c.field_type(fast)));
  return std::move(builder).build();
}

// Copies raw value bytes into a string used as the key for the in-memory postings.
std::string as_key(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// One segment whose field "v" has both postings (keyed by the terms' value
// bytes) and a fast-field column of the same values.
class TypedSegment final : public SegmentView {
 public:
  // Both stores get the same values for each doc: postings_ as serialized bytes, fast_ through the
  // fast-field writer.
  TypedSegment(const TypeCase& c, const std::vector<std::vector<const Term*>>& docs)
      : postings_(keys_of(docs)), fast_(open_fast(c, docs)) {}

  [[nodiscard]] std::uint32_t max_doc() const override { return postings_.max_doc(); }
  // There are no deletes, so every doc below max_doc is alive.
  [[nodiscard]] const AliveBitSet* alive_bitset() const override { return nullptr; }
  [[nodiscard]] Result<std::shared_ptr<const InvertedIndexReader>> inverted_index(Field field) const override {
    return postings_.inverted_index(field);
  }
  // No field norms are given, since these tests run with scoring disabled.
  [[nodiscard]] Result<std::optional<FieldNormReader>> fieldnorm_reader(Field) const override {
    return std::optional<FieldNormReader>();
  }
  // Points into this segment, so the readers live as long as the segment does.
  [[nodiscard]] const FastFieldReaders* fast_fields() const override { return &fast_; }

 private:
  // Builds one list of byte keys per doc in the doc's order; a doc without terms keeps an empty
  // list.
  static std::vector<std::vector<std::string>> keys_of(const std::vector<std::vector<const Term*>>& docs) {
    std::vector<std::vector<std::string>> keys;
    for (const auto& doc : docs) {
      keys.emplace_back();
      for (const Term* t : doc) keys.back().push_back(as_key(t->serialized_value_bytes()));
    }
    return keys;
  }
  static FastFieldReaders open_fast(const TypeCase& c, const std::vector<std::vector<const Term*>>& docs) {
    const Schema schema = schema_of(c, true);
    auto writer = FastFieldsWriter::from_schema_and_tokenizer_manager(schema, TokenizerManager::make_default());
    EXPECT_TRUE(writer);
    for (const auto& doc : docs) {
      // Each value goes to the doc numbered num_docs(), the one being built. end_document moves on
      // even when a doc has no values, so row numbers stay equal to doc ids.
      for (const Term* t : doc) EXPECT_TRUE(writer->add_doc_value(writer->num_docs(), kValue, c.owned(*t).as_value()));
      writer->end_document();
    }
    common::VecWriter out;
    EXPECT_TRUE(writer->serialize(out, std::nullopt));
    // The readers open with the same fast schema the writer used.
    auto readers = FastFieldReaders::open(common::FileSlice(out.take()), schema);
    EXPECT_TRUE(readers);
    return std::move(*readers);
  }

  testing::MemorySegment postings_;
  FastFieldReaders fast_;
};

std::vector<DocId> run(const RangeQuery& query, const Schema& schema, const SegmentView& segment) {
  auto weight = query.weight(ScoringMode::disabled(schema));
  EXPECT_TRUE(weight) << (weight ? "" : weight.error().to_string());
  // On failure the error text is shown and an empty list returned, so the caller's comparison
  // fails as well.
  if (!weight) return {};
  // With scoring disabled, every match must score exactly the boost, 0.5, as checked below.
  auto scorer = (*weight)->scorer(segment, 0.5f);
  EXPECT_TRUE(scorer) << (scorer ? "" : scorer.error().to_string());
  if (!scorer) return {};
  std::vector<DocId> out;
  for_each_scorer(**scorer, [&](DocId d, Score s) {
    EXPECT_EQ(s, 0.5f);
    out.push_back(d);
  });
  return out;
}

// Takes lexicographic order of the serialized value bytes as the truth for every type; the values
// and bounds are both built from pool terms.
bool within(std::span<const std::uint8_t> value, const ByteBound& lower, const ByteBound& upper) {
  const auto cmp = [&](const ByteBound& b) { return std::lexicographical_compare_three_way(
                                                 value.begin(), value.end(), b.bytes.begin(), b.bytes.end()); };
  // Unbounded always passes. Included lets a value equal to the bound through, Excluded does not:
  // value 5 against an Excluded lower bound of 5 fails.
  const bool above = lower.kind == Kind::Unbounded || (lower.kind == Kind::Included ? cmp(lower) >= 0 : cmp(lower) > 0);
  const bool below = upper.kind == Kind::Unbounded || (upper.kind == Kind::Included ? cmp(upper) <= 0 : cmp(upper) < 0);
  return above && below;
}

TEST(RangeQuery, FastFieldAndTermPathsAgreeWithBruteForceAtTheTypeEdges) {
  std::mt19937 rng(7113);
  for (const TypeCase& c : type_cases()) {
    // 60 documents of zero, one or two values from the pool (edges included).
    std::vector<std::vector<const Term*>> docs(60);
    for (auto& doc : docs) {
      const unsigned n = rng() % 3;
      for (unsigned k = 0; k < n; ++k) {
        const Term* t = &c.pool[rng() % c.pool.size()];
        // Comparing pointers drops a repeated pick, so a doc holds at most two distinct values.
        if (std::find(doc.begin(), doc.end(), t) == doc.end()) doc.push_back(t);
      }
    }
    // The segment is shared by both runs; only the schema passed to weight differs, marking "v"
    // fast or not.
    const TypedSegment segment(c, docs);
    const Schema fast = schema_of(c, true);
    const Schema slow = schema_of(c, false);
    // Every ordered pair of pool values is tried with every bound kind, 36 × 9 = 324 queries for
    // the six u64 values, inverted and unbounded ones included.
    const Kind kinds[] = {Kind::Included, Kind::Excluded, Kind::Unbounded};
    for (const Term& lo : c.pool) {
      for (const Term& hi : c.pool) {
        for (Kind lk : kinds) {
          for (Kind uk : kinds) {
            const ByteBound lower = map_bound(lk, lo);
            const ByteBound upper = map_bound(uk, hi);
            std::vector<DocId> expected;
            for (DocId d = 0; d < docs.size(); ++d) {
              if (std::any_of(docs[d].begin(), docs[d].end(),
                              [&](const Term* t) { return within(t->serialized_value_bytes(), lower, upper); })) {
                expected.push_back(d);
              }
            }
            const RangeQuery query("v", c.type, lower, upper);
            const std::string label = std::string(c.name) + " " + lower.debug_text() + " " + upper.debug_text();
            // The fast schema's run is labelled fast and the other terms, and both must equal the
            // scan.
            EXPECT_EQ(run(query, fast, segment), expected) << "fast " << label;
            EXPECT_EQ(run(query, slow, segment), expected) << "terms " << label;
          }
        }
      }
    }
  }
}

TEST(RangeQuery, FastFieldPathEdges) {
  const TypeCase c = type_cases().front();  // u64
  std::vector<std::vector<const Term*>> docs;
  std::vector<Term> values;
  // values is complete before any address is taken, so no later growth can move the terms that
  // docs points to.
  for (std::uint64_t v = 1; v <= 10; ++v) values.push_back(Term::from_field_u64(kValue, v));
  for (const Term& t : values) docs.push_back({&t});
  const TypedSegment segment(c, docs);
  const Schema fast = schema_of(c, true);
  const auto u64 = [](Kind k, std::uint64_t v) { return map_bound(k, Term::from_field_u64(kValue, v)); };
  // Doc d holds value d + 1, so [3, 5] gives docs 2 to 4 and (3, 5) gives only doc 3.
  EXPECT_EQ(run(RangeQuery("v", Type::U64, u64(Kind::Included, 3), u64(Kind::Included, 5)), fast, segment),
            (std::vector<DocId>{2, 3, 4}));
  EXPECT_EQ(run(RangeQuery("v", Type::U64, u64(Kind::Excluded, 3), u64(Kind::Excluded, 5)), fast, segment),
            (std::vector<DocId>{3}));
  // Values start at 1, so an inclusive upper bound of 0 matches nothing.
  EXPECT_TRUE(run(RangeQuery("v", Type::U64, ByteBound::unbounded(), u64(Kind::Included, 0)), fast, segment).empty());

  // Explanations of the constant score.
  auto weight = RangeQuery("v", Type::U64, u64(Kind::Included, 3), ByteBound::unbounded())
                    .weight(ScoringMode::disabled(fast));
  ASSERT_TRUE(weight);
  // Doc 4 holds 5, which is at least 3, and the constant explanation's value is 1.0.
  auto yes = (*weight)->explain(segment, 4);
  ASSERT_TRUE(yes);
  EXPECT_EQ(yes->value(), 1.0f);
  // Doc 1 holds 2, which is below the lower bound.
  auto no = (*weight)->explain(segment, 1);
  ASSERT_FALSE(no);
  EXPECT_NE(no.error().to_string().find("Document #(1) does not match"), std::string::npos);

  // A segment without fast fields matches nothing, without error.
  const testing::MemorySegment plain(testing::corpus({"a"}));
  EXPECT_TRUE(run(RangeQuery("v", Type::U64, ByteBound::unbounded(), ByteBound::unbounded()), fast, plain).empty());

  // Bounds of the wrong length are refused, never read past their end.
  const std::vector<std::uint8_t> short_bytes{1, 2, 3};
  auto u64_short = RangeQuery("v", Type::U64, ByteBound::included(short_bytes), ByteBound::unbounded())
                       .weight(ScoringMode::disabled(fast));
  ASSERT_FALSE(u64_short);
  EXPECT_EQ(u64_short.error().kind(), SarvikError::Kind::InvalidArgument);
  // type_cases().back() is the IP case; here the short bytes serve as an Excluded upper bound.
  const TypeCase ip = type_cases().back();
  auto ip_short = RangeQuery("v", Type::IpAddr, ByteBound::unbounded(), ByteBound::excluded(short_bytes))
                      .weight(ScoringMode::disabled(schema_of(ip, true)));
  ASSERT_FALSE(ip_short);
  EXPECT_EQ(ip_short.error().kind(), SarvikError::Kind::InvalidArgument);
}

}  // namespace
}  // namespace sarvik
