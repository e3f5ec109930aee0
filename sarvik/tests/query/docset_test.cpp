/*
 * Exercises the doc set basics that scorers share: filling a fixed block of ids, the buffered and
 * pruning loops, counting with and without an alive bitset, and seeking. It then checks
 * BitSetDocSet over a bit set and ConstScorer. The All, Boost and Empty queries and weights are
 * run against an in-memory segment, covering their scores, explanations, counts and debug text.
 */
#include <gtest/gtest.h>

#include "memory_segment.hpp"
#include "sarvik/query/all/all_query.hpp"
#include "sarvik/query/boost/boost_query.hpp"
#include "sarvik/query/empty/empty_query.hpp"
#include "sarvik/query/simple_scorers.hpp"
#include "vec_scorer.hpp"

namespace sarvik {
namespace {

using testing::drain;
using testing::drain_docs;
using testing::vec;

TEST(DocSet, FillBufferCountsTellWhenTheDocsetEnds) {
  // Each case gives AllScorer's doc count and the counts that successive fill_buffer calls should
  // return.
  struct Case {
    std::uint32_t max_doc;
    std::vector<std::size_t> fills;
  };
  // The block holds 64 ids: 200 docs give three full blocks and then 8, while 3 docs give 3 and
  // then an empty fill.
  for (const Case& c : {Case{0, {0}}, Case{3, {3, 0}}, Case{64, {64, 0}}, Case{65, {64, 1}}, Case{200, {64, 64, 64, 8}}}) {
    SCOPED_TRACE(c.max_doc);
    AllScorer all(c.max_doc, 1.0f);
    DocBlock block{};
    DocId next = 0;
    for (std::size_t expected : c.fills) {
      const std::size_t n = all.fill_buffer(block);
      ASSERT_EQ(n, expected);
      // Ids come out consecutively from 0 across fills; next tracks the expected one.
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(block[i], next++);
    }
    // Once the fills have used up every doc, the scorer sits at DOC_ID_END.
    EXPECT_EQ(all.doc(), DOC_ID_END);
  }
  // The default body over a list of 65.
  std::vector<DocId> docs;
  // The docs are 0, 3, ..., 192: the 64th is 63 × 3 = 189, and the 65th comes alone in the second
  // fill.
  for (DocId d = 0; d < 65; ++d) docs.push_back(d * 3);
  auto scorer = vec(docs);
  DocBlock block{};
  EXPECT_EQ(scorer->fill_buffer(block), 64u);
  EXPECT_EQ(block[63], 189u);
  EXPECT_EQ(scorer->fill_buffer(block), 1u);
  EXPECT_EQ(scorer->fill_buffer(block), 0u);
}

TEST(DocSet, BufferedLoopPruningLoopAndCounts) {
  std::vector<std::size_t> calls;
  EmptyScorer empty;
  // Even an empty doc set calls the callback once, with an empty span.
  buffered_docset_loop(empty, [&](std::span<const DocId> ids) { calls.push_back(ids.size()); });
  EXPECT_EQ(calls, std::vector<std::size_t>{0});

  // Scores equal to the threshold are never reported; a raised threshold suppresses later docs.
  testing::VecScorer same({1, 2, 3}, 2.0f);
  int reported = 0;
  pruning_scorer_loop(same, 2.0f, [&](DocId, Score s) {
    ++reported;
    return s;
  });
  EXPECT_EQ(reported, 0);
  testing::VecScorer rising({1, 2, 3}, 2.0f);
  std::vector<DocId> seen;
  pruning_scorer_loop(rising, 0.0f, [&](DocId d, Score) {
    seen.push_back(d);
    return 5.0f;
  });
  EXPECT_EQ(seen, std::vector<DocId>{1});

  auto alive_docs = common::BitSet::with_max_value(8);
  alive_docs.insert(0);
  alive_docs.insert(2);
  const AliveBitSet alive = testing::MemorySegment::alive_bitset_of(alive_docs);
  // Only docs 0 and 2 are alive, so two of 0..3 are counted.
  EXPECT_EQ(vec({0, 1, 2, 3})->count(alive), 2u);
  // count_including_deleted counts every listed doc, five here.
  EXPECT_EQ(vec({0, 1, 2, 3, 100})->count_including_deleted(), 5u);
  EXPECT_EQ(vec({})->count(alive), 0u);
  auto on_target = vec({4, 9});
  // Seeking to the current doc returns it; seeking past it moves to the next doc, 9.
  EXPECT_EQ(on_target->seek(4), 4u);
  EXPECT_EQ(on_target->seek(5), 9u);
}

TEST(BitSetDocSet, WalksWordsAndSeeksAcrossThem) {
  auto set = common::BitSet::with_max_value(300);
  for (DocId d : {3u, 64u, 200u}) set.insert(d);
  BitSetDocSet docs(set);
  // The hint equals the three set bits.
  EXPECT_EQ(docs.size_hint(), 3u);
  EXPECT_EQ(drain_docs(docs), (std::vector<DocId>{3, 64, 200}));

  BitSetDocSet seeking(set);
  // seek(65) passes over the gap between 64 and 200, and nothing follows 200.
  EXPECT_EQ(seeking.seek(65), 200u);
  EXPECT_EQ(seeking.advance(), DOC_ID_END);
  BitSetDocSet beyond(set);
  // A target equal to the set's max value lies past every doc.
  EXPECT_EQ(beyond.seek(300), DOC_ID_END);
  BitSetDocSet same_word(set);
  EXPECT_EQ(same_word.seek(3), 3u);
  // After landing on 3, a seek to 4 moves on to the next set bit, 64.
  EXPECT_EQ(same_word.seek(4), 64u);

  EXPECT_EQ(BitSetDocSet(common::BitSet::with_max_value(0)).doc(), DOC_ID_END);
  // An empty set starts at DOC_ID_END, whatever its capacity.
  EXPECT_EQ(BitSetDocSet(common::BitSet::with_max_value(500)).doc(), DOC_ID_END);

  ConstScorer<BitSetDocSet> constant(BitSetDocSet(set), 0.25f);
  // ConstScorer gives every doc of the wrapped set the same score.
  EXPECT_EQ(drain(constant), (std::vector<std::pair<DocId, Score>>{{3, 0.25f}, {64, 0.25f}, {200, 0.25f}}));
}

TEST(AllQuery, ScoresTheBoostAndExplainsInsideTheSegment) {
  const testing::MemorySegment segment(testing::corpus({"a", "b", "c"}));
  AllWeight weight;
  auto scorer = weight.scorer(segment, 2.5f);
  ASSERT_TRUE(scorer);
  // Every doc scores the boost passed to scorer.
  EXPECT_EQ(drain(**scorer), (std::vector<std::pair<DocId, Score>>{{0, 2.5f}, {1, 2.5f}, {2, 2.5f}}));
  auto inside = weight.explain(segment, 2);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->description(), "AllQuery");
  // The explanation's value is 1.0, not the boost.
  EXPECT_EQ(inside->value(), 1.0f);
  // The segment holds docs 0 to 2, so doc 3 is refused with InvalidArgument.
  auto outside = weight.explain(segment, 3);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind(), SarvikError::Kind::InvalidArgument);
  EXPECT_EQ(*outside.error().text(), "Document #(3) does not match");
  auto count = weight.count(segment);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(AllQuery().debug_string(), "AllQuery");
  EXPECT_EQ(EmptyQuery().debug_string(), "EmptyQuery");
}

TEST(BoostQuery, DebugTextExplanationAndDisabledScoring) {
  BoostQuery boost(std::make_unique<AllQuery>(), 2.0f);
  // A whole boost prints with no decimals, as 2, and 0.5 prints as is.
  EXPECT_EQ(boost.debug_string(), "Boost(query=AllQuery, boost=2)");
  EXPECT_EQ(BoostQuery(std::make_unique<EmptyQuery>(), 0.5f).debug_string(), "Boost(query=EmptyQuery, boost=0.5)");
  EXPECT_EQ(boost.box_clone()->debug_string(), boost.debug_string());

  const testing::MemorySegment segment(testing::corpus({"a", "b"}));
  const Schema schema = testing::text_schema(IndexRecordOption::WithFreqs);
  const SearcherView searcher(schema, {});
  auto enabled = boost.weight(ScoringMode::enabled(searcher, searcher));
  ASSERT_TRUE(enabled);
  auto scorer = (*enabled)->scorer(segment, 1.5f);
  ASSERT_TRUE(scorer);
  // The score is the query's boost times the boost given to scorer: 2.0 × 1.5 = 3.0.
  EXPECT_EQ((*scorer)->score(), 3.0f);
  auto disabled = boost.weight(ScoringMode::disabled(schema));
  ASSERT_TRUE(disabled);
  // With scoring disabled the boost is dropped and the inner AllWeight comes back unwrapped.
  EXPECT_NE(dynamic_cast<AllWeight*>(disabled->get()), nullptr);

  BoostWeight boosted(std::make_unique<AllWeight>(), 2.5f);
  auto explanation = boosted.explain(segment, 1);
  ASSERT_TRUE(explanation);
  EXPECT_EQ(explanation->description(), "Boost x2.5 of ...");
  // The value is 2.5 × the inner explanation's 1.0, and the inner explanation is kept as the first
  // detail.
  EXPECT_EQ(explanation->value(), 2.5f);
  ASSERT_TRUE(explanation->details());
  EXPECT_EQ(explanation->details()->at(0).description(), "AllQuery");
}

TEST(EmptyWeight, MatchesNothing) {
  const testing::MemorySegment segment(testing::corpus({"a"}));
  EmptyWeight weight;
  int calls = 0;
  std::size_t ids = 0;
  ASSERT_TRUE(weight.for_each_no_score(segment, [&](std::span<const DocId> s) {
    ++calls;
    ids += s.size();
  }));
  // As with the empty doc set, the callback runs once with no ids.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ids, 0u);
  // explain fails for any doc, since nothing matches.
  EXPECT_FALSE(weight.explain(segment, 0));
  EXPECT_EQ(*weight.count(segment), 0u);
}

}  // namespace
}  // namespace sarvik
