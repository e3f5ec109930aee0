/*
 * Tests the string range query on "body". `range` builds a RangeQuery from two bound kinds and
 * texts, and `range_docs` turns it into a weight with scoring disabled. It then walks that
 * weight's scorer on one in-memory segment, collecting document ids and requiring each score to
 * equal the boost. The second test covers the schema errors for an unknown field and a mismatched
 * value type, and an explanation whose value is 1.
 */
#include "sarvik/query/range/range_query.hpp"

#include <gtest/gtest.h>

#include "memory_segment.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::corpus;
using testing::MemorySegment;
using Kind = ByteBound::Kind;

// Built once as a function-local static, so every weight in this file is checked against the same
// schema object.
const Schema& range_schema() {
  static const Schema s = testing::text_schema(IndexRecordOption::WithFreqs);
  return s;
}

// A missing weight or scorer fails the test and yields an empty list. With scoring disabled, each
// hit must score exactly the boost, which defaults to 1.
std::vector<DocId> range_docs(const Query& query, const SegmentView& segment, Score boost = 1.0f) {
  auto weight = query.weight(ScoringMode::disabled(range_schema()));
  EXPECT_TRUE(weight);
  if (!weight) return {};
  auto scorer = (*weight)->scorer(segment, boost);
  EXPECT_TRUE(scorer);
  std::vector<DocId> out;
  for_each_scorer(**scorer, [&](DocId d, Score s) {
    EXPECT_EQ(s, boost);
    out.push_back(d);
  });
  return out;
}

// Both texts always go through map_bound; the cases pass an empty text wherever the kind is
// Unbounded.
RangeQuery range(Kind lk, const char* lo, Kind uk, const char* hi, std::optional<std::uint64_t> limit = {}) {
  return RangeQuery("body", Type::Str, map_bound(lk, body_term(lo)), map_bound(uk, body_term(hi)), limit);
}

TEST(RangeQuery, TermDictionaryBounds) {
  MemorySegment segment(corpus({"apple", "banana", "cherry", "date", "banana cherry"}));
  struct Case {
    Kind lk;
    const char* lo;
    Kind uk;
    const char* hi;
    std::vector<DocId> expected;
  };
  // Corpus ids are 0 "apple", 1 "banana", 2 "cherry", 3 "date" and 4 "banana cherry". For example,
  // Included "c" matches "cherry" and "date", because "c" sorts before "cherry", giving {2, 3, 4}.
  // Document 4 holds two matching terms yet appears once. Lower above upper gives nothing.
  const Case cases[] = {
      {Kind::Included, "banana", Kind::Included, "cherry", {1, 2, 4}},
      {Kind::Excluded, "banana", Kind::Included, "cherry", {2, 4}},
      {Kind::Included, "banana", Kind::Excluded, "cherry", {1, 4}},
      {Kind::Unbounded, "", Kind::Excluded, "banana", {0}},
      {Kind::Included, "c", Kind::Unbounded, "", {2, 3, 4}},
      {Kind::Unbounded, "", Kind::Unbounded, "", {0, 1, 2, 3, 4}},
      {Kind::Excluded, "cherry", Kind::Excluded, "date", {}},   // empty
      {Kind::Included, "date", Kind::Included, "apple", {}},    // inverted
  };
  for (const Case& c : cases) {
    EXPECT_EQ(range_docs(range(c.lk, c.lo, c.uk, c.hi), segment, 2.0f), c.expected) << c.lo << ".." << c.hi;
  }
  // The term cap keeps the first terms in byte order.
  EXPECT_EQ(range_docs(range(Kind::Unbounded, "", Kind::Unbounded, "", 2), segment), (std::vector<DocId>{0, 1, 4}));
}

TEST(RangeQuery, SchemaErrorsAndExplain) {
  MemorySegment segment(corpus({"apple"}));
  auto unknown = RangeQuery("nope", Type::Str, ByteBound::unbounded(), ByteBound::unbounded())
                     .weight(ScoringMode::disabled(range_schema()));
  ASSERT_FALSE(unknown);
  auto wrong = RangeQuery("body", Type::U64, ByteBound::unbounded(), ByteBound::unbounded())
                   .weight(ScoringMode::disabled(range_schema()));
  ASSERT_FALSE(wrong);
  // The error text names the requested type first and then the field's actual type.
  EXPECT_NE(wrong.error().to_string().find("Create a range query of the type U64, when the field given was of type Str"),
            std::string::npos);
  // With no bounds, document 0 matches and its explanation carries the constant score 1.
  auto weight = range(Kind::Unbounded, "", Kind::Unbounded, "").weight(ScoringMode::disabled(range_schema()));
  ASSERT_TRUE(weight);
  auto yes = (*weight)->explain(segment, 0);
  ASSERT_TRUE(yes);
  EXPECT_EQ(yes->value(), 1.0f);
}

}  // namespace
}  // namespace sarvik
