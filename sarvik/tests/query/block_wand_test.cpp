// Block-max WAND handing its scorers to the plain union part-way: whatever
// the point of the hand-over, the top k equal exhaustive scoring.

#include "sarvik/query/block_wand.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <random>

#include "../collector/top_k_check.hpp"
#include "memory_segment.hpp"
#include "sarvik/query/term/term_query.hpp"
#include "sarvik/query/union/union.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::MemorySegment;

std::vector<TermScorer> term_scorers(const std::vector<WeightPtr> &weights, const SegmentView &segment) {
  std::vector<TermScorer> scorers;
  for (const auto &weight : weights) {
    auto scorer = dynamic_cast<const TermWeight &>(*weight).specialized_scorer(segment, 1.0f);
    EXPECT_TRUE(scorer);
    if (scorer) scorers.push_back(std::move(*scorer));
  }
  return scorers;
}

// The best k of what `block_wand` reports, as a collector keeps them: the
// threshold is the k-th best score once k are held.
std::vector<ScoredAddress> pruned_top_k(std::vector<TermScorer> scorers, std::size_t k, const BlockWandBudget &budget) {
  using Held = std::pair<Score, DocId>;
  std::priority_queue<Held, std::vector<Held>, std::greater<>> held;  // worst on top
  const Score lowest = std::numeric_limits<Score>::lowest();
  block_wand(
      std::move(scorers), lowest,
      [&](DocId doc, Score score) {
        held.emplace(score, doc);
        if (held.size() > k) held.pop();
        return held.size() == k ? held.top().first : lowest;
      },
      budget);
  std::vector<ScoredAddress> top;
  for (; !held.empty(); held.pop()) top.emplace_back(held.top().first, DocAddress{0, held.top().second});
  std::sort(top.begin(), top.end(),
            [](const auto &a, const auto &b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  return top;
}

// Every (document, score) of the scorers' sum, exhaustively.
std::map<DocAddress, Score> every_score(const std::vector<WeightPtr> &weights, const SegmentView &segment) {
  std::map<DocAddress, Score> every;
  Union<TermScorer, SumWithCoordsCombiner> all(term_scorers(weights, segment));
  for_each_scorer(all, [&](DocId d, Score score) { every[DocAddress{0, d}] = score; });
  return every;
}

// What `block_wand` gets wrong under a threshold that stays put: it must
// report exactly the documents scoring above it (scores within rounding of
// it excepted), each once with its exhaustive score. Empty when nothing.
std::string fixed_threshold_difference(std::vector<TermScorer> scorers, Score threshold, const BlockWandBudget &budget,
                                       const std::map<DocAddress, Score> &every) {
  std::map<DocId, Score> reported;
  std::size_t twice = 0;
  block_wand(
      std::move(scorers), threshold,
      [&](DocId doc, Score score) {
        twice += reported.emplace(doc, score).second ? 0 : 1;
        return threshold;
      },
      budget);
  std::size_t missing = 0;
  std::size_t extra = 0;
  std::size_t wrong = 0;
  for (const auto &[address, score] : every) {
    const auto found = reported.find(address.doc_id);
    if (found != reported.end() && std::abs(found->second - score) > 1e-5f * score) ++wrong;
    if (std::abs(score - threshold) <= 1e-5f * threshold) continue;
    missing += score > threshold && found == reported.end() ? 1 : 0;
    extra += score < threshold && found != reported.end() ? 1 : 0;
  }
  if (missing + extra + wrong + twice == 0) return {};
  return "threshold " + std::to_string(threshold) + ": " + std::to_string(missing) + " missing, " +
         std::to_string(extra) + " below it, " + std::to_string(wrong) + " with another score, " +
         std::to_string(twice) + " twice";
}

TEST(BlockWandHandOver, AScorerLeftBehindItsBlockIsCaughtUpBeforeTheUnion) {
  // "a" fills documents 0-999, then every 20th; "b" is rarer (a higher
  // ceiling) and starts at 1000, in long documents (a low first block),
  // then in short ones with tf 2. a's block 7 runs from 896 to 1460, b's
  // first block ends at 1127. With a threshold at a's ceiling the pivot is
  // b at 1000; both are shallow-seeked there, their blocks cannot beat the
  // threshold, and b moves on to 1128 while a stays at 0 with its block
  // moved to 7. The union then takes over: a must go on from block 7, not
  // read block 0 and skip to 8, losing its share of 1140, 1160, ... 1460.
  std::vector<std::vector<std::string>> docs(3000);
  for (std::size_t d = 0; d < docs.size(); ++d) {
    auto &doc = docs[d];
    if (d < 1000 || (d - 1000) % 20 == 0) doc.emplace_back("a");
    if (d >= 1000 && d < 1128) doc.emplace_back("b");
    if (d >= 1128 && d < 1768) doc.insert(doc.end(), {"b", "b"});
    const std::size_t length = d >= 1000 && d < 1128 ? 60 : d >= 1128 && d < 1768 ? doc.size() : 10;
    while (doc.size() < length) doc.emplace_back("filler");
  }
  const auto segment = std::make_shared<MemorySegment>(docs);
  const SearcherView searcher(testing::text_schema(IndexRecordOption::WithFreqs), {segment});
  std::vector<WeightPtr> weights;
  for (const char *word : {"a", "b"}) {
    auto weight =
        TermQuery(body_term(word), IndexRecordOption::WithFreqs).weight(ScoringMode::enabled(searcher, searcher));
    ASSERT_TRUE(weight);
    weights.push_back(std::move(*weight));
  }
  // The shape the comment above relies on.
  std::vector<TermScorer> probe = term_scorers(weights, *segment);
  const Score threshold = probe[0].max_score();
  ASSERT_LT(threshold, probe[0].max_score() + probe[1].max_score());
  probe[0].shallow_seek(1000);
  ASSERT_EQ(probe[0].last_doc_in_block(), 1460u);
  ASSERT_EQ(probe[1].last_doc_in_block(), 1127u);
  ASSERT_LE(probe[0].block_max_score() + probe[1].block_max_score(), threshold);

  const auto every = every_score(weights, *segment);
  const BlockWandCounts before = block_wand_counts();
  // No budget: the union takes over after the first step.
  EXPECT_EQ(fixed_threshold_difference(term_scorers(weights, *segment), threshold, BlockWandBudget{0, 0}, every), "");
  EXPECT_EQ(block_wand_counts().hand_overs - before.hand_overs, 1u);
  const auto above = std::count_if(every.begin(), every.end(), [&](const auto &hit) { return hit.second > threshold; });
  EXPECT_GT(above, 600);
}

// Budgets from nothing (the union takes over at once) to ample (pruning runs
// to the end) move the hand-over through every stage: a budget charged per
// posting hands over late, after much shallow seeking, as the default does.
constexpr BlockWandBudget kHandOverBudgets[] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 5}, {0, 8}, {0, 13}, {0, 21}, {0, 34}, {1, 0}, {2, 16}, {2, 64}, {0, 1'000'000},
};

TEST(BlockWandHandOver, RandomQueriesKeepExactScoresWhereverTheUnionTakesOver) {
  // Two segments of different average lengths; the search's average is
  // neither's.
  std::mt19937 rng(77);
  std::vector<std::shared_ptr<const SegmentView>> segments = {
      std::make_shared<MemorySegment>(testing::zipf_docs(rng, 300, 2500, 1, 12, "z")),
      std::make_shared<MemorySegment>(testing::zipf_docs(rng, 300, 2000, 20, 80, "z"))};
  const SearcherView searcher(testing::text_schema(IndexRecordOption::WithFreqs), segments);
  const ScoringMode mode = ScoringMode::enabled(searcher, searcher);
  std::size_t lists = 0;
  std::vector<std::string> failures;
  const BlockWandCounts before = block_wand_counts();
  for (int q = 0; q < 12; ++q) {
    // 2 to 7 words, common and rare.
    std::vector<WeightPtr> weights;
    std::string words;
    const std::size_t width = 2 + rng() % 6;
    for (std::size_t i = 0; i < width; ++i) {
      std::string word = "z";
      word += std::to_string(rng() % 4 == 0 ? rng() % 200 : rng() % 24);
      words += word + " ";
      auto weight = TermQuery(body_term(word), IndexRecordOption::WithFreqs).weight(mode);
      ASSERT_TRUE(weight);
      weights.push_back(std::move(*weight));
    }
    for (std::uint32_t s = 0; s < segments.size(); ++s) {
      const auto every = every_score(weights, *segments[s]);
      std::vector<Score> scores;
      for (const auto &[address, score] : every) scores.push_back(score);
      std::sort(scores.begin(), scores.end());
      for (const BlockWandBudget budget : kHandOverBudgets) {
        const std::string where = words + "in segment " + std::to_string(s) + ", budget " +
                                  std::to_string(budget.per_posting) + " per posting and " +
                                  std::to_string(budget.per_scorer) + " per scorer, ";
        for (std::size_t k : {1u, 10u, 100u}) {
          ++lists;
          const auto top = pruned_top_k(term_scorers(weights, *segments[s]), k, budget);
          if (std::string difference = testing::top_k_difference(top, every, k); !difference.empty()) {
            failures.push_back(where + "top " + std::to_string(k) + ": " + difference);
          }
        }
        // Thresholds that stay put.
        for (double quantile : {0.5, 0.9, 0.99}) {
          if (scores.empty()) break;
          ++lists;
          const Score threshold = scores[static_cast<std::size_t>(quantile * static_cast<double>(scores.size() - 1))];
          const std::string difference =
              fixed_threshold_difference(term_scorers(weights, *segments[s]), threshold, budget, every);
          if (!difference.empty()) failures.push_back(where + difference);
        }
      }
    }
  }
  const BlockWandCounts after = block_wand_counts();
  EXPECT_EQ(after.runs - before.runs, lists);
  // Most budgets hand over, the ample one never does.
  EXPECT_GT(after.hand_overs - before.hand_overs, lists / 2);
  EXPECT_LT(after.hand_overs - before.hand_overs, lists);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << lists
                                << " top-k lists differ; first: " << (failures.empty() ? "" : failures.front());
}

}  // namespace
}  // namespace sarvik
