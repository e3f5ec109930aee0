/*
 * Checks the top-k collection in TopDocs and TopNComputer: a zero limit is refused, the buffer is
 * cut at twice the limit with a threshold, ties and NaN scores are ordered, and deleted documents
 * are left out. ListWeight feeds fixed document and score pairs through the pruning callback, so
 * ordering is tested apart from real scoring. The last test runs a real term query over a small
 * in-memory segment.
 */
#include "sarvik/collector/top_docs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../query/memory_segment.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/term/term_query.hpp"

namespace sarvik {
namespace {

/// A weight whose documents and scores are given; everything but the
/// pruning loop is out of use here.
class ListWeight final : public Weight {
 public:
  explicit ListWeight(std::vector<std::pair<DocId, Score>> docs) : docs_(std::move(docs)) {}
  Result<ScorerPtr> scorer(const SegmentView&, Score) const override { return std::unexpected(no_match_error(0)); }
  Result<Explanation> explain(const SegmentView&, DocId doc) const override {
    return std::unexpected(no_match_error(doc));
  }
  // Acts as a pruning scorer would: a document reaches the callback only when its score beats the
  // current threshold or is NaN, and the callback's return value becomes the new threshold.
  Result<void> for_each_pruning(Score threshold, const SegmentView&, const PruningCallback& callback) const override {
    for (const auto& [d, s] : docs_) {
      if (s > threshold || std::isnan(s)) threshold = callback(d, s);
    }
    return {};
  }

 private:
  std::vector<std::pair<DocId, Score>> docs_;
};

// Drops the segment ordinal so a segment's list can be compared with a plain list.
std::vector<std::pair<Score, DocId>> plain(const std::vector<ScoredAddress>& fruit) {
  std::vector<std::pair<Score, DocId>> out;
  for (const auto& [s, a] : fruit) out.emplace_back(s, a.doc_id);
  return out;
}

TEST(TopDocs, LimitZeroIsRefused) {
  auto top = TopDocs::with_limit(0);
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().kind(), SarvikError::Kind::InvalidArgument);
  EXPECT_EQ(*top.error().text(), "Limit must be strictly greater than 0.");
}

// Limit 2 gives a buffer of four; docs 5 (2.0, kept) and 6 (1.9, dropped) come after the cut, yet
// the final list is still only docs 1 and 2.
TEST(TopNComputer, TruncatesAtTwiceTheLimitAndKeepsEntriesAtTheThreshold) {
  TopNComputer<DocId> top(2, 100);
  top.push(1.0f, 0);
  top.push(4.0f, 1);
  top.push(3.0f, 2);
  top.push(2.0f, 3);
  EXPECT_FALSE(top.threshold());
  top.push(0.5f, 4);  // finds the buffer full: cut to {4, 3}, threshold = 2 (third best)
  ASSERT_TRUE(top.threshold());
  EXPECT_EQ(*top.threshold(), 2.0f);
  top.push(2.0f, 5);  // equal to the threshold: kept
  top.push(1.9f, 6);  // below: dropped
  const auto sorted = std::move(top).into_sorted_vec();
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(sorted[0].key, 1u);
  EXPECT_EQ(sorted[1].key, 2u);
}

// Three docs tie at 1.0 (9, 3, 1) and come out by ascending doc id; the NaN for doc 2 ranks behind
// every number and falls out of the top four.
TEST(TopDocs, TiesByDocThenSegmentAndNaNLast) {
  const testing::MemorySegment segment(testing::corpus({"a"}));
  auto top = TopDocs::with_limit(4);
  ASSERT_TRUE(top);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ListWeight weight({{9, 1.0f}, {2, nan}, {3, 1.0f}, {5, 2.0f}, {1, 1.0f}});
  auto fruit = top->collect_segment(weight, 1, segment);
  ASSERT_TRUE(fruit);
  EXPECT_EQ(plain(*fruit), (std::vector<std::pair<Score, DocId>>{{2.0f, 5}, {1.0f, 1}, {1.0f, 3}, {1.0f, 9}}));

  // At the 1.0 tie, segment 0 comes before segment 1, so (0,7) precedes (1,2) despite its higher
  // doc id; the NaN entry ranks below 0.5 and is cut.
  auto merged = top->merge_fruits({{{1.0f, {0, 7}}, {0.5f, {0, 1}}}, {{1.0f, {1, 2}}, {nan, {1, 0}}}, {{3.0f, {2, 4}}}});
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0].second, (DocAddress{2, 4}));
  EXPECT_EQ(merged[1].second, (DocAddress{0, 7}));
  EXPECT_EQ(merged[2].second, (DocAddress{1, 2}));
  EXPECT_EQ(merged[3].second, (DocAddress{0, 1}));

  // A sort over many NaNs and ties stays sound.
  std::vector<std::pair<DocId, Score>> many;
  // Every seventh doc scores NaN and the rest score d mod 3, so the best score is 2.0 and its
  // lowest doc is 2 (2 mod 7 is not 0).
  for (DocId d = 0; d < 5000; ++d) many.emplace_back(d, d % 7 == 0 ? nan : static_cast<float>(d % 3));
  auto big = TopDocs::with_limit(100);
  auto many_fruit = big->collect_segment(ListWeight(many), 0, segment);
  ASSERT_TRUE(many_fruit);
  ASSERT_EQ(many_fruit->size(), 100u);
  EXPECT_EQ((*many_fruit)[0].first, 2.0f);
  EXPECT_EQ((*many_fruit)[0].second.doc_id, 2u);
  // Merging no segment lists gives an empty list.
  EXPECT_TRUE(big->merge_fruits({}).empty());
}

// Doc 2 ("a a a") has the highest frequency but is deleted, so only docs 1 and 0 remain, with doc
// 1 first for its two occurrences; the largest size_t is accepted as a limit.
TEST(TopDocs, DeletedDocumentsNeverAppearAndAHugeLimitReservesLittle) {
  auto segment = std::make_shared<testing::MemorySegment>(testing::corpus({"a", "a a", "a a a", "b"}));
  segment->delete_doc(2);
  const SearcherView searcher(testing::text_schema(IndexRecordOption::WithFreqs), {segment});
  TermQuery query(testing::body_term("a"), IndexRecordOption::WithFreqs);
  auto weight = query.weight(ScoringMode::enabled(searcher, searcher));
  ASSERT_TRUE(weight);
  auto top = TopDocs::with_limit(std::numeric_limits<std::size_t>::max());
  ASSERT_TRUE(top);
  auto fruit = top->collect_segment(**weight, 0, *segment);
  ASSERT_TRUE(fruit);
  ASSERT_EQ(fruit->size(), 2u);
  EXPECT_EQ((*fruit)[0].second.doc_id, 1u);
  EXPECT_EQ((*fruit)[1].second.doc_id, 0u);
}

}  // namespace
}  // namespace sarvik
