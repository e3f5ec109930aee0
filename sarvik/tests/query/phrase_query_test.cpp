/*
 * Tests phrase matching with slop on a body field indexed with positions. It covers small slop
 * cases, exact and two-term slop phrases checked against brute force on random documents, the
 * carrying-slop intersection helper with its 8-bit slops, scoring by phrase frequency with
 * explanations, and refusal when positions are missing. Queries are built with consecutive
 * offsets, and phrase_docs requires every unscored match to score exactly 1.
 */
#include "sarvik/query/phrase/phrase_query.hpp"

#include <gtest/gtest.h>

#include <random>

#include "memory_segment.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::corpus;
using testing::MemorySegment;

// Phrase queries need positions; without them the weight is refused, as the last test shows.
constexpr IndexRecordOption kPhrasePositions = IndexRecordOption::WithFreqsAndPositions;

const Schema& phrase_schema() {
  static const Schema s = testing::text_schema(kPhrasePositions);
  return s;
}

// Word i gets offset i, so the terms form a contiguous phrase before slop is applied.
PhraseQuery phrase(std::initializer_list<const char*> words, std::uint32_t slop) {
  PhraseTerms terms;
  for (const char* w : words) terms.emplace_back(terms.size(), body_term(w));
  return PhraseQuery::new_with_offset_and_slop(std::move(terms), slop);
}

std::vector<DocId> phrase_docs(const Query& query, const SegmentView& segment) {
  auto weight = query.weight(ScoringMode::disabled(phrase_schema()));
  EXPECT_TRUE(weight);
  auto scorer = (*weight)->scorer(segment, 1.0f);
  EXPECT_TRUE(scorer);
  std::vector<DocId> out;
  // Scoring is disabled and the boost is 1, so any score other than 1.0 fails the test.
  for_each_scorer(**scorer, [&](DocId d, Score s) {
    EXPECT_EQ(s, 1.0f);
    out.push_back(d);
  });
  return out;
}

TEST(PhraseQuery, SlopCases) {
  MemorySegment segment(corpus({"a b", "a x b", "b a", "a", "a a", "a x b c", "a x b x c"}), true, kPhrasePositions);
  EXPECT_EQ(phrase_docs(phrase({"a", "b"}, 0), segment), (std::vector<DocId>{0}));
  // Slop 1 accepts one word between a and b, which adds docs 1, 5 and 6. The reversed b a needs
  // more slop.
  EXPECT_EQ(phrase_docs(phrase({"a", "b"}, 1), segment), (std::vector<DocId>{0, 1, 5, 6}));
  // For b a, a at 1 shifts to 2 and b is at 0, so the distance is 2; slop 2 adds doc 2.
  EXPECT_EQ(phrase_docs(phrase({"a", "b"}, 2), segment), (std::vector<DocId>{0, 1, 2, 5, 6}));
  // A repeated term needs two distinct positions: doc 4 has a at 0 and 1, while doc 3 has a single
  // a.
  EXPECT_EQ(phrase_docs(phrase({"a", "a"}, 0), segment), (std::vector<DocId>{4}));
  // Unscored matching compares plain distances at the last step.
  EXPECT_EQ(phrase_docs(phrase({"a", "b", "c"}, 1), segment), (std::vector<DocId>{5, 6}));
}

// Brute force: some start s where each term i sits exactly at s + i.
bool has_exact_phrase(const std::vector<std::string>& doc, const std::vector<std::string>& words) {
  // Writing the bound as s + size <= doc.size keeps unsigned arithmetic from wrapping when the
  // phrase is longer than the document.
  for (std::size_t s = 0; s + words.size() <= doc.size(); ++s) {
    bool all = true;
    for (std::size_t i = 0; i < words.size() && all; ++i) all = doc[s + i] == words[i];
    if (all) return true;
  }
  return false;
}

TEST(PhraseQuery, ExactAndTwoTermSlopAgainstBruteForce) {
  // The fixed seed gives documents of 1 to 12 single letters from a to d, so phrases and repeats
  // occur often.
  std::mt19937 rng(11);
  std::vector<std::vector<std::string>> docs;
  for (int d = 0; d < 300; ++d) {
    std::vector<std::string> doc(1 + rng() % 12);
    for (auto& w : doc) w = std::string(1, static_cast<char>('a' + rng() % 4));
    docs.push_back(doc);
  }
  MemorySegment segment(docs, true, kPhrasePositions);
  // The phrase b b checks that one term can match at two adjacent positions.
  for (const auto& words : std::vector<std::vector<std::string>>{{"a", "b"}, {"b", "b"}, {"a", "c", "d"}, {"d", "a", "b", "c"}}) {
    PhraseTerms terms;
    for (const auto& w : words) terms.emplace_back(terms.size(), body_term(w));
    std::vector<DocId> expected;
    for (DocId d = 0; d < docs.size(); ++d) {
      if (has_exact_phrase(docs[d], words)) expected.push_back(d);
    }
    EXPECT_EQ(phrase_docs(PhraseQuery::new_with_offset_and_slop(terms, 0), segment), expected);
  }
  // Slop is checked only for the two-term phrase a b; the brute force tries every pair of an a and
  // a b.
  for (std::uint32_t slop = 1; slop <= 3; ++slop) {
    std::vector<DocId> expected;
    for (DocId d = 0; d < docs.size(); ++d) {
      bool found = false;
      for (std::size_t i = 0; i < docs[d].size() && !found; ++i) {
        for (std::size_t j = 0; j < docs[d].size() && !found; ++j) {
          // b at j, a at i: shifted a = i + 1, b = j.
          const long distance = std::labs(static_cast<long>(i) + 1 - static_cast<long>(j));
          // The absolute value makes order matter: b right after a has distance 0, and b right
          // before a has distance 2.
          found = docs[d][i] == "a" && docs[d][j] == "b" && distance <= static_cast<long>(slop);
        }
      }
      if (found) expected.push_back(d);
    }
    EXPECT_EQ(phrase_docs(phrase({"a", "b"}, slop), segment), expected) << slop;
  }
}

TEST(CarryingSlop, AccumulatesAndWrapsInEightBits) {
  std::vector<std::uint32_t> acc{2};
  std::vector<std::uint8_t> slops;
  std::vector<std::uint32_t> out;
  std::vector<std::uint8_t> out_slops;
  // Distance 1 within slop 1: both positions kept, carried slop 1.
  EXPECT_EQ(intersection_count_with_carrying_slop(acc, slops, {3}, 1, true, out, out_slops), 1u);
  EXPECT_EQ(acc, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(slops, (std::vector<std::uint8_t>{1, 1}));
  // A further distance of 1 plus the carried 1 exceeds slop 1.
  EXPECT_EQ(intersection_count_with_carrying_slop(acc, slops, {5}, 1, false, out, out_slops), 0u);
  std::vector<std::uint32_t> far{0};
  std::vector<std::uint8_t> none;
  // 300 is within slop 400, but carried slops are stored as uint8, so the value kept for both
  // entries wraps.
  intersection_count_with_carrying_slop(far, none, {300}, 400, true, out, out_slops);
  EXPECT_EQ(none, (std::vector<std::uint8_t>{44, 44}));  // 300 mod 256
}

TEST(PhraseQuery, ScoresFrequencyAndExplains) {
  // Docs 0 and 1 both have five tokens and the same field norm. Only the phrase count differs: two
  // occurrences against one, so doc 0 must score higher.
  MemorySegment segment(corpus({"a b x a b", "a b x y z", "b c"}), true, kPhrasePositions);
  // The no-op deleter lets the searcher refer to the stack-owned segment without taking ownership;
  // the segment outlives the searcher.
  SearcherView searcher{phrase_schema(), {std::shared_ptr<const SegmentView>(&segment, [](const SegmentView*) {})}};
  PhraseQuery query = phrase({"a", "b"}, 0);
  auto weight = query.weight(ScoringMode::enabled(searcher, searcher));
  ASSERT_TRUE(weight);
  auto scorer = (*weight)->scorer(segment, 1.0f);
  ASSERT_TRUE(scorer);
  std::vector<std::pair<DocId, Score>> scores;
  for_each_scorer(**scorer, [&](DocId d, Score s) { scores.emplace_back(d, s); });
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_GT(scores[0].second, scores[1].second);
  auto explained = (*weight)->explain(segment, 0);
  ASSERT_TRUE(explained);
  EXPECT_EQ(explained->value(), scores[0].second);
  // Doc 2 has no a, so explaining it fails with the does-not-match error rather than giving a zero
  // score.
  auto missing = (*weight)->explain(segment, 2);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("Document #(2) does not match"), std::string::npos);
  // A term absent from the segment gives an empty scorer.
  EXPECT_TRUE(phrase_docs(phrase({"a", "zz"}, 0), segment).empty());
  EXPECT_EQ(query.debug_string().rfind("PhraseQuery { field: Field(0), phrase_terms: [(0, ", 0), 0u);
}

TEST(PhraseQuery, FieldWithoutPositionsIsRefused) {
  // Frequencies without positions make the weight fail before any segment is read.
  const Schema freqs = testing::text_schema(IndexRecordOption::WithFreqs);
  auto weight = phrase({"a", "b"}, 0).weight(ScoringMode::disabled(freqs));
  ASSERT_FALSE(weight);
  EXPECT_NE(weight.error().to_string().find(
                "Applied phrase query on field \"body\", which does not have positions indexed"),
            std::string::npos);
}

}  // namespace
}  // namespace sarvik
