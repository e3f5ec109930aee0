/*
 * Checks fuzzy term matching on in-memory segments that hold only the body field. The tests cover
 * fixed expectations on a small corpus, a full cross-check against a plain edit distance over a
 * random dictionary, refused arguments, and the explanation and debug text. The helpers build each
 * query's weight with scoring disabled, run its scorer on the segment and collect document ids in
 * scorer order.
 */
#include "sarvik/levenshtein/edit_distance.hpp"
#include "sarvik/query/fuzzy/fuzzy_query.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "memory_segment.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::corpus;
using testing::MemorySegment;

// Built once on first call and shared by every test here; the schema indexes the body field with
// frequencies, so ScoringMode::disabled has a schema to check terms against.
const Schema& schema() {
  static const Schema s = testing::text_schema(IndexRecordOption::WithFreqs);
  return s;
}

// The boost goes to the scorer, not the weight, so the same query object can be scored under
// different boosts.
std::vector<std::pair<DocId, Score>> run(const Query& query, const SegmentView& segment, Score boost = 1.0f) {
  return testing::scored_docs(query, segment, ScoringMode::disabled(schema()), boost);
}

std::vector<DocId> docs_of(const Query& query, const SegmentView& segment) {
  std::vector<DocId> out;
  for (auto [d, s] : run(query, segment)) out.push_back(d);
  return out;
}

// Edit distance in bytes (the test words are ASCII), adjacent swaps one edit
// when `transposition`.
unsigned brute_distance(std::string_view a, std::string_view b, bool transposition) {
  return sarvik::levenshtein::edit_distance(a, b, transposition);
}

TEST(FuzzyTermQuery, HouseAtDistanceOne) {
  MemorySegment segment(corpus({"house", "mouse", "hose", "houses", "mouses", "hauses", "huose", "tree house"}));
  // With distance 1 and no transposition: mouse is one substitution, hose one deletion, houses one
  // insertion, and doc 7 matches through its token house. mouses and hauses need two edits, and
  // huose needs two substitutions.
  EXPECT_EQ(docs_of(FuzzyTermQuery(body_term("house"), 1, false), segment), (std::vector<DocId>{0, 1, 2, 3, 7}));
  // With transposition costing one edit, the swap in huose becomes a single edit, which adds doc
  // 6.
  EXPECT_EQ(docs_of(FuzzyTermQuery(body_term("house"), 1, true), segment), (std::vector<DocId>{0, 1, 2, 3, 6, 7}));
  // Distance 0 means exact equality of a token, so only docs 0 and 7 match.
  EXPECT_EQ(docs_of(FuzzyTermQuery(body_term("house"), 0, true), segment), (std::vector<DocId>{0, 7}));
  // In prefix mode with distance 0, any token starting with hou matches: house, houses and the
  // house in doc 7.
  EXPECT_EQ(docs_of(FuzzyTermQuery::new_prefix(body_term("hou"), 0, true), segment),
            (std::vector<DocId>{0, 3, 7}));
  // Every match scores the boost, whatever its frequency.
  for (auto [d, s] : run(FuzzyTermQuery(body_term("house"), 2, true), segment, 2.5f)) EXPECT_EQ(s, 2.5f) << d;
}

TEST(FuzzyTermQuery, MatchesTheEditTableOverARandomDictionary) {
  // The fixed seed makes the dictionary and the expected sets the same on every run.
  std::mt19937 rng(7);
  std::vector<std::vector<std::string>> docs;
  std::set<std::string> words;
  for (int d = 0; d < 400; ++d) {
    // Words have 1 to 6 letters over a to d, so most words have many neighbours within two edits.
    std::string w(1 + rng() % 6, 'a');
    for (char& c : w) c = static_cast<char>('a' + rng() % 4);
    words.insert(w);
    // Each document holds one token, so document d matches exactly when docs[d][0] does.
    docs.push_back({w});
  }
  MemorySegment segment(docs);
  for (const char* text : {"abca", "bb", "dacb", "a", "abcdab"}) {
    for (std::uint8_t distance = 0; distance <= 2; ++distance) {
      for (bool transposition : {false, true}) {
        for (bool prefix : {false, true}) {
          std::vector<DocId> expected;
          for (DocId d = 0; d < docs.size(); ++d) {
            const std::string& w = docs[d][0];
            unsigned best = brute_distance(text, w, transposition);
            if (prefix) {
              // In prefix mode the best distance is the minimum over every prefix of w, from the
              // empty prefix to w itself. For example, text a against w bcd takes distance 1 at k
              // = 0 or k = 1.
              for (std::size_t k = 0; k <= w.size(); ++k) best = std::min(best, brute_distance(text, w.substr(0, k), transposition));
            }
            // Documents are visited in id order, so expected is sorted like the scorer's output.
            if (best <= distance) expected.push_back(d);
          }
          FuzzyTermQuery query(body_term(text), distance, transposition, prefix);
          EXPECT_EQ(docs_of(query, segment), expected) << text << " " << int(distance) << transposition << prefix;
        }
      }
    }
  }
}

TEST(FuzzyTermQuery, RefusedArguments) {
  const auto message = [](const Query& query) {
    // Arguments are rejected when the weight is built, before any segment is read.
    auto weight = query.weight(ScoringMode::disabled(schema()));
    EXPECT_FALSE(weight);
    return weight ? std::string() : weight.error().to_string();
  };
  // Per the expected message, distance 3 is refused because allowed distances stay below 3.
  EXPECT_NE(message(FuzzyTermQuery(body_term("house"), 3, true))
                .find("Levenshtein distance of 3 is not allowed. Choose a value less than 3"),
            std::string::npos);
  EXPECT_NE(message(FuzzyTermQuery(Term::from_field_u64(testing::kBody, 7), 1, true))
                .find("The fuzzy term query requires a string term."),
            std::string::npos);
  // A non-ASCII single byte as text gets the same refusal as a non-text term.
  EXPECT_NE(message(FuzzyTermQuery(body_term("\xC3"), 1, true)).find("The fuzzy term query requires a string term."),
            std::string::npos);
}

TEST(FuzzyTermQuery, ExplainAndDebug) {
  MemorySegment segment(corpus({"house", "tree"}));
  FuzzyTermQuery query(body_term("house"), 1, true);
  auto weight = query.weight(ScoringMode::disabled(schema()));
  ASSERT_TRUE(weight);
  // With scoring disabled and no boost, the match on doc 0 explains to 1.0. Doc 1 holds only tree,
  // which is four edits from house, so explaining it fails.
  auto yes = (*weight)->explain(segment, 0);
  ASSERT_TRUE(yes);
  EXPECT_EQ(yes->value(), 1.0f);
  auto no = (*weight)->explain(segment, 1);
  ASSERT_FALSE(no);
  EXPECT_NE(no.error().to_string().find("Document does not exist"), std::string::npos);
  // An rfind from position 0 that returns 0 means the debug string starts with this text.
  EXPECT_EQ(query.debug_string().rfind("FuzzyTermQuery { term: ", 0), 0u);
  EXPECT_NE(query.debug_string().find(", distance: 1, transposition_cost_one: true, prefix: false }"), std::string::npos);
}

}  // namespace
}  // namespace sarvik
