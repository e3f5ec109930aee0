// Wide and repetitive disjunctions: the collector's pruned top-k against
// exhaustive scoring over several segments, repeated terms against the sum
// of their copies, and the refusal of queries too large to serve.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "../query/memory_segment.hpp"
#include "collector/top_k_check.hpp"
#include "sarvik/collector/top_docs.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/query_parser/query_parser.hpp"
#include "sarvik/query/search_query_factory.hpp"
#include "sarvik/query/term/term_query.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::body_term_query;
using testing::MemorySegment;

// Builds one BooleanQuery with a clause per entry of words, all with the same occur; repeated
// words stay separate clauses, which the repeated-term tests rely on.
QueryPtr disjunction(const std::vector<std::string>& words, Occur occur = Occur::Should) {
  std::vector<BooleanQuery::Clause> clauses;
  for (const auto& w : words) clauses.emplace_back(occur, body_term_query(w));
  return std::make_unique<BooleanQuery>(std::move(clauses));
}

// The word of a rank is "w" followed by the number, e.g. rank 5 gives "w5"; the tests pick query
// terms by rank this way.
std::string word(std::size_t rank) {
  std::string w = "w";
  w += std::to_string(rank);
  return w;
}

// Segments of Zipf-distributed words; segment s has documents of about
// 8 + 24 s words, so the segments' average lengths differ.
struct Corpus {
  // Shared so the same segments feed both the searcher's views and the per-segment loops below,
  // where the vector position serves as the segment ordinal.
  std::vector<std::shared_ptr<MemorySegment>> segments;
  std::unique_ptr<SearcherView> searcher;

  Corpus(std::uint32_t seed, std::size_t vocabulary, std::size_t docs_per_segment, std::size_t n_segments) {
    // One generator drives every segment in turn, so the seed alone fixes the whole corpus.
    std::mt19937 rng(seed);
    std::vector<std::shared_ptr<const SegmentView>> views;
    for (std::size_t s = 0; s < n_segments; ++s) {
      segments.push_back(
          std::make_shared<MemorySegment>(testing::zipf_docs(rng, vocabulary, docs_per_segment, 1, 16 + 48 * s)));
      views.push_back(segments.back());
    }
    // Views are passed in the same order as segments, matching the ordinals that exhaustive and
    // pruned put into each DocAddress.
    searcher = std::make_unique<SearcherView>(testing::text_schema(IndexRecordOption::WithFreqs), std::move(views));
  }

  // Every weight in these tests is built from this mode over the same searcher.
  [[nodiscard]] ScoringMode scoring() const { return ScoringMode::enabled(*searcher, *searcher); }
};

using Hit = std::pair<Score, DocAddress>;

// Every match of `weight` over the corpus, best first (ties by address).
std::vector<Hit> exhaustive(const Weight& weight, const Corpus& corpus) {
  // Scores every match with for_each on each segment, tagging it with the loop index as segment
  // ordinal, then sorts by descending score with ties by ascending address, so the order is
  // deterministic.
  std::vector<Hit> all;
  for (std::uint32_t s = 0; s < corpus.segments.size(); ++s) {
    EXPECT_TRUE(weight.for_each(*corpus.segments[s], [&](DocId d, Score score) {
      all.emplace_back(score, DocAddress{s, d});
    }));
  }
  std::sort(all.begin(), all.end(), [](const Hit& a, const Hit& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  return all;
}

// Runs the collector's own path: one TopDocs limited to k collects each segment separately, then
// merges the per-segment results.
std::vector<Hit> pruned(const Weight& weight, const Corpus& corpus, std::size_t k) {
  auto top = TopDocs::with_limit(k);
  EXPECT_TRUE(top);
  std::vector<std::vector<ScoredAddress>> fruits;
  for (std::uint32_t s = 0; s < corpus.segments.size(); ++s) {
    auto fruit = top->collect_segment(weight, s, *corpus.segments[s]);
    EXPECT_TRUE(fruit);
    // A failed segment is recorded and left out of the merge, so the comparison still runs on what
    // was collected.
    if (fruit) fruits.push_back(std::move(*fruit));
  }
  return top->merge_fruits(std::move(fruits));
}

// The same documents and scores at each rank; where two exhaustive scores
// differ by float rounding only, either document may take the rank.
void expect_same_top(const std::vector<Hit>& got, const std::vector<Hit>& all, std::size_t k) {
  // Only the address-to-score map reaches top_k_difference, which returns an empty string when the
  // first k hits agree with it; addresses are unique, so emplace drops no score.
  std::map<DocAddress, Score> every;
  for (const auto& [score, address] : all) every.emplace(address, score);
  EXPECT_EQ(testing::top_k_difference(got, every, k), "");
}

TEST(WideDisjunction, PrunedTopKEqualsExhaustiveOverSeveralSegments) {
  // Each seed gives a corpus of 3 segments of 700 documents over a 3000-word vocabulary.
  for (std::uint32_t seed : {7u, 8u, 9u}) {
    const Corpus corpus(seed, 3000, 700, 3);
    // A separate generator picks query words, rank r weighted 1/(r+1), so low ranks are drawn most
    // often and words recur.
    std::mt19937 rng(seed * 31);
    std::vector<double> weights(3000);
    for (std::size_t r = 0; r < weights.size(); ++r) weights[r] = 1.0 / static_cast<double>(r + 1);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    // Widths far beyond typed queries; drawn with repeats, so terms recur.
    for (std::size_t width : {2u, 9u, 60u, 700u, 5000u}) {
      std::vector<std::string> words;
      // Width 5000 exceeds the 3000-word vocabulary and must repeat, yet its distinct count stays
      // at most 3000, below the distinct-clause limit.
      for (std::size_t i = 0; i < width; ++i) words.push_back(word(pick(rng)));
      const auto query = disjunction(words);
      // The weight and its exhaustive ranking are built once per width and reused for every k.
      auto weight = query->weight(corpus.scoring());
      ASSERT_TRUE(weight);
      const auto all = exhaustive(**weight, corpus);
      for (std::size_t k : {1u, 10u, 100u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", width " + std::to_string(width) + ", k " + std::to_string(k));
        // Each call makes a fresh TopDocs, so one k's results never carry into another.
        expect_same_top(pruned(**weight, corpus, k), all, k);
      }
    }
  }
}

TEST(WideDisjunction, RepeatedTermsScoreAsTheSumOfTheirCopies) {
  const Corpus corpus(3, 200, 400, 2);
  const std::string a = word(0);
  // a is rank 0 and b rank 5; each is first scored alone to give per-address reference scores.
  const std::string b = word(5);
  auto single = body_term_query(a)->weight(corpus.scoring());
  auto other = body_term_query(b)->weight(corpus.scoring());
  ASSERT_TRUE(single && other);
  const auto one = exhaustive(**single, corpus);
  const auto two = exhaustive(**other, corpus);
  std::map<DocAddress, double> a_score;
  std::map<DocAddress, double> b_score;
  // An address missing from a map holds no match for that term.
  for (const auto& [s, address] : one) a_score[address] = s;
  for (const auto& [s, address] : two) b_score[address] = s;
  for (std::size_t copies : {2u, 7u, 5000u}) {
    SCOPED_TRACE(copies);
    // a repeated, with b among the copies: copies x score(a) + score(b).
    std::vector<std::string> words(copies, a);
    // b goes at index copies / 2, e.g. 3 of 7, so it sits inside the run of copies.
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(copies / 2), b);
    auto weight = disjunction(words)->weight(corpus.scoring());
    ASSERT_TRUE(weight);
    const auto all = exhaustive(**weight, corpus);
    std::size_t expected_hits = a_score.size();
    // The expected hit count is the union: every document with a, plus each one with b but not a.
    for (const auto& [address, s] : b_score) expected_hits += a_score.count(address) ? 0 : 1;
    ASSERT_EQ(all.size(), expected_hits);
    for (const auto& [s, address] : all) {
      // Example: with 7 copies, a document scoring 1.0 for a and 0.5 for b must score 7.5; one
      // with only b keeps its b score.
      const double want = static_cast<double>(copies) * (a_score.count(address) ? a_score[address] : 0.0) +
                          (b_score.count(address) ? b_score[address] : 0.0);
      // The tolerance is relative, 2e-6 of the expected value, so it scales with the 5000-copy
      // sums.
      EXPECT_NEAR(s, want, 2e-6 * want) << address.segment_ord << "/" << address.doc_id;
    }
    expect_same_top(pruned(**weight, corpus, 10), all, 10);

    // Must copies: only documents holding the term, each copy counted.
    auto must = disjunction(std::vector<std::string>(copies, a), Occur::Must)->weight(corpus.scoring());
    ASSERT_TRUE(must);
    const auto required = exhaustive(**must, corpus);
    // With every clause required, exactly a's documents match, each at copies times its a score.
    ASSERT_EQ(required.size(), a_score.size());
    for (const auto& [s, address] : required) {
      EXPECT_NEAR(s, static_cast<double>(copies) * a_score[address], 2e-6 * copies * a_score[address]);
    }
  }
}

TEST(WideDisjunction, ExplanationOfRepeatedClausesIsWhatIsScored) {
  const Corpus corpus(4, 50, 300, 1);
  // Three copies of w1 and one w0.
  const std::vector<std::string> words = {word(1), word(0), word(1), word(1)};
  const auto query = disjunction(words);
  auto weight = query->weight(corpus.scoring());
  ASSERT_TRUE(weight);
  std::size_t checked = 0;
  // For each scored document the explanation must give the score exactly, and its top-level
  // details must add up to it within 1e-5 relative.
  ASSERT_TRUE((*weight)->for_each(*corpus.segments[0], [&](DocId d, Score score) {
    auto explanation = query->explain(*corpus.searcher, DocAddress{0, d});
    // An ASSERT inside the callback only leaves that call, so later documents are still checked.
    ASSERT_TRUE(explanation);
    EXPECT_EQ(explanation->value(), score);
    ASSERT_TRUE(explanation->details());
    Score sum = 0.0f;
    for (const Explanation& detail : *explanation->details()) {
      sum += detail.value();
      // The three w1 copies must show as one "Sum of" detail with a single child, the w1 term,
      // whose value times 3 is the group's value.
      if (detail.description().starts_with("Sum of")) {
        EXPECT_EQ(detail.description(), "Sum of 3 identical clauses of ...");
        ASSERT_TRUE(detail.details());
        ASSERT_EQ(detail.details()->size(), 1u);
        EXPECT_EQ(detail.details()->at(0).context()->at(0), "Term=" + *body_term(word(1)).debug_text());
        EXPECT_NEAR(detail.value(), 3.0f * detail.details()->at(0).value(), 1e-5f * detail.value());
        ++checked;
      }
    }
    EXPECT_NEAR(sum, score, 1e-5f * score);
  }));
  // At least one matching document held w1, so the grouped branch was really checked.
  EXPECT_GT(checked, 0u);
}

TEST(WideDisjunction, TooManyDistinctClausesAreRefusedCopiesAreNot) {
  const Corpus corpus(5, 20, 50, 1);
  std::vector<std::string> words;
  // Exactly MAX_DISTINCT_CLAUSES distinct words; with the copy below the clause count passes the
  // limit but the distinct count does not.
  for (std::size_t i = 0; i < MAX_DISTINCT_CLAUSES; ++i) words.push_back(word(i));
  words.push_back(word(0));  // a copy: still within the line
  auto served = disjunction(words)->weight(corpus.scoring());
  ASSERT_TRUE(served);
  // The served query must still find matches.
  EXPECT_FALSE(pruned(**served, corpus, 10).empty());

  // A word with a space differs from every "w" word, putting the distinct count one past the limit
  // and the total two past it.
  words.push_back("one more");
  auto refused = disjunction(words)->weight(corpus.scoring());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SarvikError::Kind::InvalidArgument);
  // The text reports the distinct count, 16385, not the 16386 clauses, and pins the limit at
  // 16384.
  EXPECT_EQ(*refused.error().text(), "Query too large: 16385 distinct clauses in one boolean query, at most 16384");
}

TEST(WideDisjunction, ParsedTextOfOneWordRepeatedScoresItsCopies) {
  const Corpus corpus(6, 100, 300, 2);
  // Parses into the body field with the default tokenizers.
  const QueryParser parser(corpus.searcher->schema(), {testing::kBody}, TokenizerManager::make_default());
  std::string text;
  // 50,000 copies of w2 far exceed the distinct-clause limit but form one distinct term, so
  // parsing and weighting must succeed.
  for (int i = 0; i < 50'000; ++i) text += "w2 ";
  SearchQueryFactory factory;
  auto query = parser.parse_query(text, factory);
  ASSERT_TRUE(query);
  auto weight = (*query)->weight(corpus.scoring());
  auto single = body_term_query(word(2))->weight(corpus.scoring());
  ASSERT_TRUE(weight && single);
  const auto all = exhaustive(**weight, corpus);
  const auto one = exhaustive(**single, corpus);
  // Same hit set as the single term; scaling every score by 50,000 keeps the ranking, so addresses
  // are compared position by position.
  ASSERT_EQ(all.size(), one.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].second, one[i].second);
    EXPECT_NEAR(all[i].first, 50'000.0 * one[i].first, 2e-6 * 50'000.0 * one[i].first);
  }
  expect_same_top(pruned(**weight, corpus, 10), all, 10);
}

}  // namespace
}  // namespace sarvik
