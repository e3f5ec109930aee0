#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../query/memory_segment.hpp"
#include "sarvik/collector/top_docs.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/term/term_query.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::MemorySegment;

QueryPtr term(std::string_view text) {
  return std::make_unique<TermQuery>(body_term(text), IndexRecordOption::WithFreqs);
}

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
    for (const auto& w : words) clauses.emplace_back(Occur::Should, term(w));
    // One word: the term query itself (single-scorer pruning).
    const QueryPtr query = words.size() == 1 ? term(words[0]) : std::make_unique<BooleanQuery>(std::move(clauses));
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

}  // namespace
}  // namespace sarvik
