/*
 * Checks the scorer combiners against fixed cases and brute force: intersect_scorers, Exclude,
 * RequiredOptionalScorer and Union with a summing or a constant combiner. Inputs come from the vec
 * helper, built from sorted doc id lists and an optional per-list score. drain and drain_docs walk
 * a scorer from doc() through advance() to DOC_ID_END. The random tests compare results with sets
 * computed directly from the same lists, and fixed seeds keep failures repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "sarvik/query/intersection.hpp"
#include "sarvik/query/simple_scorers.hpp"
#include "sarvik/query/union/union.hpp"
#include "vec_scorer.hpp"

namespace sarvik {
namespace {

using testing::drain;
using testing::drain_docs;
using testing::vec;
using Scored = std::vector<std::pair<DocId, Score>>;


// Gathers any number of scorers into the vector the intersection and union builders take, moving
// each argument in order through a comma fold.
template <class... S>
std::vector<ScorerPtr> scorers(S... s) {
  std::vector<ScorerPtr> out;
  (out.push_back(std::move(s)), ...);
  return out;
}

TEST(Intersection, CommonDocsSummedScoresAndSeeks) {
  // Docs 5 and 9 are in both lists, and 5 scores 1.0 + 0.5. seek(6) moves to 9, the next shared
  // doc; seek(10) finds none because 12 is only in the second list.
  auto both = intersect_scorers(scorers(vec({1, 5, 9}, 1.0f), vec({5, 9, 12}, 0.5f)));
  EXPECT_EQ(both->doc(), 5u);
  EXPECT_EQ(both->score(), 1.5f);
  EXPECT_EQ(both->seek(6), 9u);
  EXPECT_EQ(both->seek(10), DOC_ID_END);

  EXPECT_EQ(intersect_scorers({})->doc(), DOC_ID_END);
  auto disjoint = intersect_scorers(scorers(vec({1, 3}), vec({2, 4})));
  // Lists with no shared doc come back from the builder as an EmptyScorer.
  EXPECT_NE(dynamic_cast<EmptyScorer*>(disjoint.get()), nullptr);
  // A single input passes through with its own doc and score.
  auto one = intersect_scorers(scorers(vec({7}, 3.0f)));
  EXPECT_EQ(drain(*one), (Scored{{7, 3.0f}}));

  // Equal hints keep the given order: the first becomes left and gives the hint.
  auto three = intersect_scorers(scorers(vec({2, 4, 6, 8, 10, 12}), vec({4, 8, 12, 16}), vec({0, 4, 12, 20})));
  EXPECT_EQ(drain_docs(*three), (std::vector<DocId>{4, 12}));
}

TEST(Intersection, MatchesABruteForceOnRandomLists) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    // Each round has two to four lists, and each doc below 300 lands in a list with a chance of
    // about one in three.
    const std::size_t n = 2 + rng() % 3;
    std::vector<std::vector<DocId>> lists(n);
    std::vector<ScorerPtr> input;
    for (auto& l : lists) {
      for (DocId d = 0; d < 300; ++d) {
        if (rng() % 3 == 0) l.push_back(d);
      }
      input.push_back(vec(l));
    }
    std::vector<DocId> expected;
    for (DocId d = 0; d < 300; ++d) {
      bool all = true;
      // The lists are filled in ascending order, so binary_search can test membership; a doc is
      // expected only if every list holds it.
      for (auto& l : lists) all = all && std::binary_search(l.begin(), l.end(), d);
      if (all) expected.push_back(d);
    }
    EXPECT_EQ(drain_docs(*intersect_scorers(std::move(input))), expected);
  }
}

TEST(Exclude, SkipsExcludedDocsFromTheStart) {
  // Doc 1 is excluded, so the scorer already sits on 2 right after construction; 3 is excluded
  // too, so advance ends.
  Exclude exclude(vec({1, 2, 3}), vec({1, 3}));
  EXPECT_EQ(exclude.doc(), 2u);
  EXPECT_EQ(exclude.advance(), DOC_ID_END);
  Exclude seeking(vec({1, 2, 3}), vec({1, 3}));
  EXPECT_EQ(seeking.seek(3), DOC_ID_END);
}

TEST(RequiredOptionalScorer, AddsTheOptionalScoreOncePerDoc) {
  int optional_reads = 0;
  // The optional list counts its score reads in optional_reads. At doc 2 only the required 1.0
  // counts; at 4 the optional 0.5 is added.
  RequiredOptionalScorer<SumWithCoordsCombiner> summing(vec({2, 4}, 1.0f), vec({4}, 0.5f, &optional_reads));
  EXPECT_EQ(summing.score(), 1.0f);
  EXPECT_EQ(summing.advance(), 4u);
  EXPECT_EQ(summing.score(), 1.5f);
  EXPECT_EQ(summing.score(), 1.5f);
  // Two score() calls on doc 4 read the optional child once.
  EXPECT_EQ(optional_reads, 1);
  RequiredOptionalScorer<DoNothingCombiner> plain(vec({2, 4}, 1.0f), vec({4}, 0.5f));
  EXPECT_EQ(drain(plain), (Scored{{2, 1.0f}, {4, 1.0f}}));
}

TEST(Union, WindowsScoresAndSeeks) {
  EXPECT_EQ((Union<ScorerPtr, SumWithCoordsCombiner>({})).doc(), DOC_ID_END);
  EXPECT_EQ((Union<ScorerPtr, SumWithCoordsCombiner>(scorers(vec({}), vec({})))).doc(), DOC_ID_END);

  Union<ScorerPtr, SumWithCoordsCombiner> summed(scorers(vec({1, 5, 9000}, 1.0f), vec({5, 4097, 9000}, 0.5f)));
  // Docs 5 and 9000 are in both lists and score 1.0 + 0.5; ids thousands apart check that distant
  // docs still come out in order.
  EXPECT_EQ(drain(summed), (Scored{{1, 1.0f}, {5, 1.5f}, {4097, 0.5f}, {9000, 1.5f}}));
  Union<ScorerPtr, DoNothingCombiner> plain(scorers(vec({1, 5}, 3.0f), vec({5}, 2.0f)));
  // DoNothingCombiner scores every doc 1.0, whatever the children's scores.
  EXPECT_EQ(drain(plain), (Scored{{1, 1.0f}, {5, 1.0f}}));

  Union<ScorerPtr, SumWithCoordsCombiner> seeking(scorers(vec({1, 5, 9, 100, 20000, 20001}), vec({2, 30000})));
  // Each seek lands on the first doc at or after the target in either child: 6 finds 9 and 10000
  // finds 20000. advance then goes on through 20001 and the second child's 30000.
  EXPECT_EQ(seeking.seek(1), 1u);
  EXPECT_EQ(seeking.seek(6), 9u);
  EXPECT_EQ(seeking.seek(10000), 20000u);
  EXPECT_EQ(seeking.advance(), 20001u);
  EXPECT_EQ(seeking.advance(), 30000u);
  EXPECT_EQ(seeking.advance(), DOC_ID_END);

  Union<ScorerPtr, SumWithCoordsCombiner> counting(scorers(vec({1, 5, 9, 5000}), vec({5, 6, 10000})));
  counting.advance();  // on 5
  // The union is {1, 5, 6, 9, 5000, 10000}; counting from the current doc 5 gives five, so doc 1
  // is left out.
  EXPECT_EQ(counting.count_including_deleted(), 5u);

  // Hints are those of the children still in play (each reaches past the first window).
  Union<ScorerPtr, SumWithCoordsCombiner> hints(
      scorers(vec({1, 2, 3, 4, 5, 6, 7, 8, 9, 10000}), vec({1, 2, 10000}), vec({7, 10000})));
  // The children hold 10, 3 and 2 docs; the hint is the largest, 10, not the sum 15.
  EXPECT_EQ(hints.size_hint(), 10u);
}

TEST(Union, MatchesABruteForceOnRandomLists) {
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    // There are one to four lists. Each starts below 50 and steps by 1 to 700 until 20000, so the
    // lists are sorted and may share docs; the set gathers their sorted union.
    std::vector<std::vector<DocId>> lists(1 + rng() % 4);
    std::vector<ScorerPtr> input;
    std::set<DocId> all;
    for (auto& l : lists) {
      DocId d = rng() % 50;
      while (d < 20000) {
        l.push_back(d);
        all.insert(d);
        d += 1 + rng() % 700;
      }
      input.push_back(vec(l));
    }
    Union<ScorerPtr, SumWithCoordsCombiner> u(std::move(input));
    std::vector<DocId> expected(all.begin(), all.end());
    // Seek to a random point then drain.
    const DocId target = rng() % 10000;
    std::vector<DocId> got;
    for (DocId d = u.seek(target); d != DOC_ID_END; d = u.advance()) got.push_back(d);
    // Docs before the target are dropped, matching what a seek followed by a drain returns.
    expected.erase(expected.begin(), std::lower_bound(expected.begin(), expected.end(), target));
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace sarvik
