#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "../query/memory_segment.hpp"
#include "collector/top_k_check.hpp"
#include "sarvik/collector/top_docs.hpp"
#include "sarvik/query/block_wand.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/term/term_query.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::body_term_query;
using testing::MemorySegment;
using testing::top_k_difference;

TEST(BlockWand, TopTenEqualsTheExhaustiveLoopOnRandomMultiBlockPostings) {
  // Common words span many 128-document blocks; tf and lengths vary.
  std::mt19937 rng(1234);
  std::vector<std::vector<std::string>> docs;
  for (int i = 0; i < 6000; ++i) {
    std::vector<std::string> doc;
    const std::size_t len = 1 + rng() % 40;
    for (std::size_t k = 0; k < len; ++k) {
      const std::uint32_t r = rng() % 1000;
      std::string word = r < 300 ? "w0" : r < 450 ? "w1" : r < 500 ? "w2" : r < 510 ? "w3" : "x";
      if (r >= 510) word += std::to_string(r % 50);  // appended: g++ 12 Release warns (-Wrestrict) on "x" + text
      doc.push_back(std::move(word));
    }
    docs.push_back(doc);
  }
  const auto segment = std::make_shared<MemorySegment>(docs);
  const SearcherView searcher(testing::text_schema(IndexRecordOption::WithFreqs), {segment});
  const std::vector<std::vector<std::string>> queries = {{"w0"}, {"w3"}, {"w0", "w1"}, {"w1", "w2", "w3"},
                                                         {"w0", "w1", "w2", "w3", "x7"}, {"w2", "nothing"}};
  for (const auto& words : queries) {
    std::vector<BooleanQuery::Clause> clauses;
    for (const auto& w : words) clauses.emplace_back(Occur::Should, body_term_query(w));
    // One word: the term query itself (single-scorer pruning).
    const QueryPtr query =
        words.size() == 1 ? body_term_query(words[0]) : std::make_unique<BooleanQuery>(std::move(clauses));
    SCOPED_TRACE(query->debug_string());
    auto weight = query->weight(ScoringMode::enabled(searcher, searcher));
    ASSERT_TRUE(weight);
    for (std::size_t k : {1u, 10u, 100u}) {
      // Exhaustive: score every matching document, keep the best k.
      std::vector<std::pair<Score, DocId>> all;
      ASSERT_TRUE((*weight)->for_each(*segment, [&](DocId d, Score s) { all.emplace_back(s, d); }));
      std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
      });
      all.resize(std::min(all.size(), k));
      auto top = TopDocs::with_limit(k);
      ASSERT_TRUE(top);
      auto fruit = top->collect_segment(**weight, 0, *segment);
      ASSERT_TRUE(fruit);
      ASSERT_EQ(fruit->size(), all.size());
      for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ((*fruit)[i].second.doc_id, all[i].second) << i;
        EXPECT_NEAR((*fruit)[i].first, all[i].first, 1e-5f) << i;
      }
    }
  }
}

// Random documents whose lengths lie in [min_len, max_len]. The words "a" to
// "d" are common (so their postings fill 128-document blocks) and their term
// frequencies vary apart from the length, so a block's best document under
// one average length need not be its best under another.
std::vector<std::vector<std::string>> random_docs(std::mt19937& rng, std::size_t count, std::size_t min_len,
                                                  std::size_t max_len) {
  const std::pair<const char*, std::uint32_t> common[] = {{"a", 70}, {"b", 50}, {"c", 35}, {"d", 25}};
  std::vector<std::vector<std::string>> docs;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::string> doc;
    const std::size_t len = min_len + rng() % (max_len - min_len + 1);
    for (const auto& [word, percent] : common) {
      if (rng() % 100 >= percent) continue;
      // Mostly 1; now and then up to a third of the length.
      std::size_t tf = 1 + (rng() % 100 < 30 ? rng() % std::max<std::size_t>(1, len / 3) : 0);
      for (; tf > 0 && doc.size() < len; --tf) doc.emplace_back(word);
    }
    while (doc.size() < len) {
      std::string filler = "x";
      filler += std::to_string(rng() % 20);  // appended, as above
      doc.push_back(std::move(filler));
    }
    docs.push_back(std::move(doc));
  }
  return docs;
}

// The first difference between pruned and plain top-k of `query`, in each
// segment and over the whole search; empty when there is none.
std::string search_top_k_difference(const Query& query, const SearcherView& searcher, std::size_t k) {
  auto weight = query.weight(ScoringMode::enabled(searcher, searcher));
  if (!weight) return "weight: " + weight.error().to_string();
  auto top = TopDocs::with_limit(k);
  if (!top) return "limit";
  std::map<DocAddress, Score> every;
  std::vector<std::vector<ScoredAddress>> fruits;
  for (std::uint32_t ord = 0; ord < searcher.segment_readers().size(); ++ord) {
    const SegmentView& segment = searcher.segment_reader(ord);
    std::map<DocAddress, Score> in_segment;
    const auto done = (*weight)->for_each(segment, [&](DocId d, Score s) { in_segment[DocAddress{ord, d}] = s; });
    if (!done) return "for_each: " + done.error().to_string();
    auto fruit = top->collect_segment(**weight, ord, segment);
    if (!fruit) return "collect: " + fruit.error().to_string();
    if (std::string difference = top_k_difference(*fruit, in_segment, k); !difference.empty()) return difference;
    every.merge(in_segment);
    fruits.push_back(std::move(*fruit));
  }
  return top_k_difference(top->merge_fruits(std::move(fruits)), every, k);
}

TEST(BlockWand, TopKEqualsTheExhaustiveLoopOverSegmentsOfDifferentAverageLengths) {
  // Short, long, mixed and empty documents in separate segments: each
  // segment's average length is far from the average of the whole search.
  // Each segment's list and the merged list are checked.
  const std::vector<std::vector<std::string>> queries = {{"a"}, {"c"}, {"d"}, {"a", "b"}, {"b", "c", "d"},
                                                         {"a", "c", "d"}};
  // Fields with frequencies and norms; without norms (every document has the
  // same length); without frequencies (every frequency is 1).
  struct Variant {
    const char* name;
    bool fieldnorms;
    IndexRecordOption option;
    std::uint32_t seeds;
  };
  const Variant variants[] = {{"freqs and norms", true, IndexRecordOption::WithFreqs, 30},
                              {"no norms", false, IndexRecordOption::WithFreqs, 10},
                              {"no freqs", true, IndexRecordOption::Basic, 10}};
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    std::size_t cases = 0;
    std::vector<std::string> failures;
    for (std::uint32_t seed = 1; seed <= variant.seeds; ++seed) {
      std::mt19937 rng(seed);
      std::vector<std::shared_ptr<const SegmentView>> segments;
      for (const auto& [count, min_len, max_len] : {std::tuple<std::size_t, std::size_t, std::size_t>{600, 1, 10},
                                                   {500, 30, 90}, {400, 1, 60}, {1500, 0, 0}}) {
        segments.push_back(std::make_shared<MemorySegment>(random_docs(rng, count, min_len, max_len),
                                                           variant.fieldnorms, variant.option));
      }
      const SearcherView searcher(testing::text_schema(variant.option), segments);
      for (const auto& words : queries) {
        std::vector<BooleanQuery::Clause> clauses;
        for (const auto& w : words) clauses.emplace_back(Occur::Should, body_term_query(w));
        // One word: the term query itself (single-scorer pruning).
        const QueryPtr query =
            words.size() == 1 ? body_term_query(words[0]) : std::make_unique<BooleanQuery>(std::move(clauses));
        for (std::size_t k : {1u, 10u, 100u}) {
          ++cases;
          const std::string difference = search_top_k_difference(*query, searcher, k);
          if (!difference.empty()) {
            failures.push_back("seed " + std::to_string(seed) + ", " + query->debug_string() + ", top " +
                               std::to_string(k) + ": " + difference);
          }
        }
      }
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases << " top-k lists differ; first: "
                                  << (failures.empty() ? "" : failures.front());
  }
}

TEST(BlockWand, TopKStaysExactWhenTheUnionTakesOverPartWay) {
  // OR queries of common words over four segments of different average
  // lengths and a Zipf vocabulary: pruning often stops paying part-way (in
  // about half the runs) and hands the rest to the union. Every rank must
  // keep the exhaustive score.
  std::mt19937 rng(2026);
  const auto word = [](std::size_t rank) {
    std::string w = "w";
    w += std::to_string(rank);  // appended, as above
    return w;
  };
  std::vector<std::shared_ptr<const SegmentView>> segments;
  for (std::size_t s = 0; s < 4; ++s) {
    segments.push_back(std::make_shared<MemorySegment>(testing::zipf_docs(rng, 6000, 1500, 1, 10 + 40 * s)));
  }
  const SearcherView searcher(testing::text_schema(IndexRecordOption::WithFreqs), segments);
  const BlockWandCounts before = block_wand_counts();
  std::size_t cases = 0;
  std::vector<std::string> failures;
  for (int q = 0; q < 60; ++q) {
    // Every fifth query is wide: 4,000 clauses over 40 words, which fold
    // into 40 boosted terms.
    const bool wide = q % 5 == 4;
    std::vector<std::string> words;
    for (std::size_t width = wide ? 40 : 2 + rng() % 11; words.size() < width;) words.push_back(word(rng() % 200));
    std::vector<BooleanQuery::Clause> clauses;
    for (std::size_t i = 0; i < (wide ? 4000 : words.size()); ++i) {
      clauses.emplace_back(Occur::Should, body_term_query(words[i < words.size() ? i : rng() % words.size()]));
    }
    const BooleanQuery query(std::move(clauses));
    for (std::size_t k : {1u, 10u, 100u}) {
      ++cases;
      if (std::string difference = search_top_k_difference(query, searcher, k); !difference.empty()) {
        failures.push_back("query " + std::to_string(q) + " (" + std::to_string(words.size()) + " words), top " +
                           std::to_string(k) + ": " + difference);
      }
    }
  }
  const BlockWandCounts after = block_wand_counts();
  // Both ways out are taken, the hand-over often.
  EXPECT_GT(after.hand_overs - before.hand_overs, (after.runs - before.runs) / 5);
  EXPECT_LT(after.hand_overs - before.hand_overs, after.runs - before.runs);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases << " top-k lists differ; first: "
                                << (failures.empty() ? "" : failures.front());
}

}  // namespace
}  // namespace sarvik
