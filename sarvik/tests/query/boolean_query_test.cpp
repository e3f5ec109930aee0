/*
 * Compares BooleanQuery with brute-force evaluation over small random corpora. A document's
 * expected match follows the Must, Should and MustNot rules checked word by word. Its expected
 * score is the sum of the single-term scores of the positive clauses it contains. `run` turns any
 * query into a map from document to score through a weight's for_each, with scoring on or off.
 * Other tests pin the empty and all-MustNot shortcuts, explanations and debug strings, and the
 * pruning path at the lowest threshold and at a huge one.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "memory_segment.hpp"
#include "sarvik/query/all/all_query.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/term/term_query.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::body_term_query;
using testing::MemorySegment;

// Collects any number of clauses, moving each one, into the vector the BooleanQuery constructor
// takes.
template <class... C>
BooleanQuery boolean(C... clauses) {
  std::vector<BooleanQuery::Clause> list;
  (list.push_back(std::move(clauses)), ...);
  return BooleanQuery(std::move(list));
}

// Builds a weight in the chosen scoring mode and records each matching document's score. A failed
// weight yields an empty map after the EXPECT logs it.
std::map<DocId, Score> run(const Query& query, const SearcherView& searcher, const SegmentView& segment,
                           bool scoring = true) {
  auto weight =
      query.weight(scoring ? ScoringMode::enabled(searcher, searcher) : ScoringMode::disabled(searcher.schema()));
  EXPECT_TRUE(weight);
  std::map<DocId, Score> out;
  if (!weight) return out;
  EXPECT_TRUE((*weight)->for_each(segment, [&](DocId d, Score s) { out[d] = s; }));
  return out;
}

// Owns the random documents, the in-memory segment built from them and a searcher over that one
// segment, with frequencies recorded.
struct RandomCorpus {
  std::vector<std::vector<std::string>> docs;
  std::shared_ptr<MemorySegment> segment;
  std::unique_ptr<SearcherView> searcher;

  RandomCorpus(std::uint32_t seed, std::size_t n_docs) {
    std::mt19937 rng(seed);
    const char* vocabulary[] = {"a", "b", "c", "d", "e", "f"};
    for (std::size_t i = 0; i < n_docs; ++i) {
      std::vector<std::string> doc;
      const std::size_t len = 1 + rng() % 8;
      // The draw first picks a vocabulary prefix of 1 to 6 words and then a word within it, so "a"
      // is the most common word and "f" the rarest; a prefix of 1 always yields "a".
      for (std::size_t k = 0; k < len; ++k) doc.emplace_back(vocabulary[rng() % (1 + rng() % 6)]);
      docs.push_back(doc);
    }
    segment = std::make_shared<MemorySegment>(docs);
    searcher = std::make_unique<SearcherView>(testing::text_schema(IndexRecordOption::WithFreqs),
                                              std::vector<std::shared_ptr<const SegmentView>>{segment});
  }
  // A linear scan of the stored words, which serves as ground truth for clause matching.
  [[nodiscard]] bool holds(DocId d, const std::string& word) const {
    return std::find(docs[d].begin(), docs[d].end(), word) != docs[d].end();
  }
};

TEST(BooleanQuery, MatchesBruteForceSetsAndSums) {
  RandomCorpus c(3, 700);
  std::mt19937 rng(5);
  // "zz" occurs in no document, so clauses on it exercise a term that is absent from the segment.
  const char* words[] = {"a", "b", "c", "d", "e", "f", "zz"};
  for (int round = 0; round < 60; ++round) {
    std::vector<BooleanQuery::Clause> clauses;
    std::vector<std::pair<Occur, std::string>> plan;
    // Up to 4 clauses; with none, the brute force below gives no matches, so the empty query is
    // checked as well.
    const std::size_t n = rng() % 5;
    for (std::size_t i = 0; i < n; ++i) {
      const auto occur = static_cast<Occur>(rng() % 3);
      const std::string word = words[rng() % 7];
      plan.emplace_back(occur, word);
      clauses.emplace_back(occur, body_term_query(word));
    }
    const BooleanQuery query(std::move(clauses));
    SCOPED_TRACE(query.debug_string());
    std::map<std::string, std::map<DocId, Score>> term_scores;
    // Term scores use the same searcher as the boolean query, so their statistics match the sums
    // the query should produce.
    for (const auto& [occur, word] : plan)
      term_scores[word] = run(TermQuery(body_term(word), IndexRecordOption::WithFreqs), *c.searcher, *c.segment);

    std::map<DocId, Score> expected;
    for (DocId d = 0; d < c.docs.size(); ++d) {
      bool any_must = false, musts = true, any_should = false, excluded = false;
      float sum = 0.0f;
      for (const auto& [occur, word] : plan) {
        const bool has = c.holds(d, word);
        if (occur == Occur::MustNot) excluded = excluded || has;
        if (occur == Occur::Must) {
          any_must = true;
          musts = musts && has;
        }
        if (occur == Occur::Should) any_should = any_should || has;
        // A word that appears in several positive clauses adds its term score once per clause.
        if (has && occur != Occur::MustNot) sum += term_scores[word][d];
      }
      // With any Must clause, Should clauses only add to the score; without one, at least one
      // Should must hit. MustNot excludes a document either way.
      const bool matches = !excluded && (any_must ? musts : any_should);
      if (matches) expected[d] = sum;
    }
    const auto got = run(query, *c.searcher, *c.segment);
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [d, s] : expected) {
      ASSERT_TRUE(got.contains(d)) << d;
      EXPECT_NEAR(got.at(d), s, 1e-4f) << d;
    }
    // Scoring off: the same documents, each scoring 1 through the no-op combiners.
    const auto plain = run(query, *c.searcher, *c.segment, false);
    EXPECT_EQ(plain.size(), expected.size());
    auto weight = query.weight(ScoringMode::disabled(c.searcher->schema()));
    ASSERT_TRUE(weight);
    std::size_t listed = 0;
    // `for_each_no_score` hands over ids in batches, so only their total count is compared.
    ASSERT_TRUE((*weight)->for_each_no_score(*c.segment, [&](std::span<const DocId> ids) { listed += ids.size(); }));
    EXPECT_EQ(listed, expected.size());
    auto count = query.count(*c.searcher);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, expected.size());
  }
}

TEST(BooleanQuery, ShortcutsAndScoringOff) {
  RandomCorpus c(9, 50);
  // Nothing positive selects documents here, so the empty query and the queries made only of
  // MustNot clauses all match nothing.
  EXPECT_TRUE(run(BooleanQuery({}), *c.searcher, *c.segment).empty());
  EXPECT_TRUE(
      run(boolean(BooleanQuery::Clause{Occur::MustNot, body_term_query("a")}), *c.searcher, *c.segment).empty());
  EXPECT_TRUE(run(boolean(BooleanQuery::Clause{Occur::MustNot, body_term_query("a")},
                          BooleanQuery::Clause{Occur::MustNot, body_term_query("b")}),
                  *c.searcher, *c.segment)
                  .empty());
  const auto single = run(boolean(BooleanQuery::Clause{Occur::Should, body_term_query("b")}), *c.searcher, *c.segment);
  // A single Should clause must reproduce its term query's map exactly, scores included.
  EXPECT_EQ(single, run(*body_term_query("b"), *c.searcher, *c.segment));
  // Must with Should, scoring off: the Must clause's documents.
  const auto must_should = run(boolean(BooleanQuery::Clause{Occur::Must, body_term_query("b")},
                                       BooleanQuery::Clause{Occur::Should, body_term_query("a")}),
                               *c.searcher, *c.segment, false);
  EXPECT_EQ(must_should.size(), run(*body_term_query("b"), *c.searcher, *c.segment).size());
  // With scoring disabled every score is exactly 1.0.
  for (const auto& [d, s] : must_should) EXPECT_EQ(s, 1.0f);
}

TEST(BooleanQuery, ExplainListsMatchingPositiveClausesInOrder) {
  const auto segment = std::make_shared<MemorySegment>(testing::corpus({"a b", "a", "c"}));
  const SearcherView searcher(testing::text_schema(IndexRecordOption::WithFreqs), {segment});
  const auto query = boolean(BooleanQuery::Clause{Occur::Should, body_term_query("b")},
                             BooleanQuery::Clause{Occur::Must, body_term_query("a")},
                             BooleanQuery::Clause{Occur::MustNot, body_term_query("c")},
                             BooleanQuery::Clause{Occur::Should, body_term_query("d")});
  // Document 0 is "a b": it meets Must a and Should b, is not excluded by c and lacks d, so two
  // clause details remain.
  auto explanation = query.explain(searcher, DocAddress{0, 0});
  ASSERT_TRUE(explanation);
  EXPECT_EQ(explanation->description(), "BooleanClause. sum of ...");
  ASSERT_TRUE(explanation->details());
  ASSERT_EQ(explanation->details()->size(), 2u);
  EXPECT_EQ(explanation->details()->at(0).value() + explanation->details()->at(1).value(), explanation->value());
  // Details follow clause order, so b's Should explanation comes before a's even though a is the
  // Must clause.
  EXPECT_EQ(explanation->details()->at(0).context()->at(0), "Term=" + *body_term("b").debug_text());
  auto missing = query.explain(searcher, DocAddress{0, 2});
  // Document 2 is "c", which fails Must a and is excluded by MustNot c, so explaining it returns
  // an error.
  ASSERT_FALSE(missing);
  EXPECT_EQ(*missing.error().text(), "Document #(2) does not match");

  EXPECT_EQ(boolean(BooleanQuery::Clause{Occur::Should, std::make_unique<AllQuery>()},
                    BooleanQuery::Clause{Occur::MustNot, std::make_unique<AllQuery>()})
                .debug_string(),
            "BooleanQuery { subqueries: [(Should, AllQuery), (MustNot, AllQuery)] }");
  EXPECT_EQ(query.box_clone()->debug_string(), query.debug_string());
}

TEST(BlockWand, LowestThresholdReportsEveryDocumentOnceWithItsSum) {
  RandomCorpus c(21, 400);
  const auto query = boolean(BooleanQuery::Clause{Occur::Should, body_term_query("a")},
                             BooleanQuery::Clause{Occur::Should, body_term_query("b")});
  auto weight = query.weight(ScoringMode::enabled(*c.searcher, *c.searcher));
  ASSERT_TRUE(weight);
  std::vector<std::pair<DocId, Score>> pruned;
  // The callback always returns the lowest threshold, so pruning can never skip anything. Every
  // match of a or b must then be reported once, in increasing document order.
  ASSERT_TRUE((*weight)->for_each_pruning(std::numeric_limits<Score>::lowest(), *c.segment, [&](DocId d, Score s) {
    pruned.emplace_back(d, s);
    return std::numeric_limits<Score>::lowest();
  }));
  const auto all = run(query, *c.searcher, *c.segment);
  ASSERT_EQ(pruned.size(), all.size());
  for (const auto& [d, s] : pruned) EXPECT_NEAR(s, all.at(d), 1e-5f);
  EXPECT_TRUE(std::is_sorted(pruned.begin(), pruned.end()));

  // A threshold no sum of ceilings beats ends at once.
  int calls = 0;
  // The callback returns each reported score as the new threshold, but it is never called at all.
  ASSERT_TRUE((*weight)->for_each_pruning(1e30f, *c.segment, [&](DocId, Score s) {
    ++calls;
    return s;
  }));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace sarvik
