#include "sarvik/query/phrase_prefix/phrase_prefix_query.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "memory_segment.hpp"
#include "sarvik/query/boost/boost_query.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::corpus;
using testing::MemorySegment;
using testing::scored_docs;

constexpr IndexRecordOption kPositions = IndexRecordOption::WithFreqsAndPositions;

const Schema& prefix_schema() {
  static const Schema s = testing::text_schema(kPositions);
  return s;
}

// Words at consecutive offsets; the last one is the prefix.
PhrasePrefixQuery prefix_query(const std::vector<std::string>& words) {
  PhraseTerms terms;
  for (const auto& w : words) terms.emplace_back(terms.size(), body_term(w));
  return PhrasePrefixQuery::new_with_offset(std::move(terms));
}

std::vector<DocId> prefix_docs(const Query& query, const SegmentView& segment, Score boost = 1.0f) {
  std::vector<DocId> out;
  for (const auto& [doc, score] : scored_docs(query, segment, ScoringMode::disabled(prefix_schema()), boost)) {
    out.push_back(doc);
  }
  return out;
}

SearcherView searcher_of(const MemorySegment& segment) {
  return SearcherView{prefix_schema(), {std::shared_ptr<const SegmentView>(&segment, [](const SegmentView*) {})}};
}

TEST(PhrasePrefixQuery, OneCompleteTermScoresOne) {
  MemorySegment segment(corpus({"foo bar", "foo baz x foo", "foo qux bar", "bar foo", "x foo ba"}), true, kPositions);
  const auto query = prefix_query({"foo", "ba"});
  EXPECT_EQ(prefix_docs(query, segment), (std::vector<DocId>{0, 1, 4}));
  const SearcherView searcher = searcher_of(segment);
  for (const auto& [doc, score] : scored_docs(query, segment, ScoringMode::enabled(searcher, searcher), 3.0f)) {
    EXPECT_EQ(score, 1.0f) << doc;
  }
  EXPECT_EQ(query.debug_string().rfind("PhrasePrefixQuery { field: Field(0), phrase_terms: [(0, ", 0), 0u);
  EXPECT_NE(query.debug_string().find("max_expansions: 50 }"), std::string::npos);
}

TEST(PhrasePrefixQuery, TwoCompleteTermsScoreTheExactPhrase) {
  // Docs 0 and 1 hold "a b" equally often and differ in how many expansions follow.
  MemorySegment segment(corpus({"a b ca", "a b cb", "a b c a b", "a x b ca"}), true, kPositions);
  const auto query = prefix_query({"a", "b", "c"});
  const SearcherView searcher = searcher_of(segment);
  const auto hits = scored_docs(query, segment, ScoringMode::enabled(searcher, searcher));
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].first, 0u);
  EXPECT_EQ(hits[1].first, 1u);
  EXPECT_EQ(hits[2].first, 2u);
  EXPECT_EQ(hits[0].second, hits[1].second);
  EXPECT_GT(hits[0].second, 0.0f);
  EXPECT_NE(hits[0].second, hits[2].second);

  auto weight = query.weight(ScoringMode::enabled(searcher, searcher));
  ASSERT_TRUE(weight);
  auto explained = (*weight)->explain(segment, 2);
  ASSERT_TRUE(explained);
  EXPECT_EQ(explained->value(), hits[2].second);
  auto missing = (*weight)->explain(segment, 3);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("Document #(3) does not match"), std::string::npos);
}

TEST(PhrasePrefixQuery, BoostedExplanationIsTheScore) {
  // One complete term scores 1.0 whatever the boost; two score the boosted
  // phrase. Either way the boost's explanation gives the score.
  MemorySegment segment(corpus({"a b", "x a bc a bd", "a b c", "a b cd e"}), true, kPositions);
  const SearcherView searcher = searcher_of(segment);
  for (const std::vector<std::string>& words : {std::vector<std::string>{"a", "b"}, {"a", "b", "c"}}) {
    for (Score boost : {2.0f, 0.5f}) {
      const BoostQuery query(std::make_unique<PhrasePrefixQuery>(prefix_query(words)), boost);
      SCOPED_TRACE(query.debug_string());
      const auto hits = scored_docs(query, segment, ScoringMode::enabled(searcher, searcher));
      ASSERT_FALSE(hits.empty());
      for (const auto& [doc, score] : hits) {
        if (words.size() == 2) {
          EXPECT_EQ(score, 1.0f);
        }
        auto explained = query.explain(searcher, DocAddress{0, doc});
        ASSERT_TRUE(explained);
        EXPECT_EQ(explained->value(), score) << doc;
        EXPECT_EQ(explained->description(), "Boost x" + format_score(boost) + " of ...");
      }
    }
  }
}

TEST(PhrasePrefixQuery, ExpansionStopsAtFiftyTermsInByteOrder) {
  // Terms p00 .. p59 (byte order = number order); document i holds "w p<i>".
  std::vector<std::vector<std::string>> docs;
  for (int i = 0; i < 60; ++i) {
    char word[4];
    std::snprintf(word, sizeof word, "p%02d", i);
    docs.push_back({"w", word});
  }
  MemorySegment segment(docs, true, kPositions);
  std::vector<DocId> first_fifty(50);
  for (DocId d = 0; d < 50; ++d) first_fifty[d] = d;
  EXPECT_EQ(prefix_docs(prefix_query({"w", "p"}), segment), first_fifty);
  // A narrower prefix expands afresh from its own first term.
  EXPECT_EQ(prefix_docs(prefix_query({"w", "p5"}), segment), (std::vector<DocId>{50, 51, 52, 53, 54, 55, 56, 57, 58, 59}));
  // A prefix alone is the capped dictionary range, with the boost as score.
  const auto alone = prefix_query({"p"});
  EXPECT_EQ(prefix_docs(alone, segment, 2.5f), first_fifty);
  for (const auto& [doc, score] : scored_docs(alone, segment, ScoringMode::disabled(prefix_schema()), 2.5f)) {
    EXPECT_EQ(score, 2.5f);
  }
  // An empty prefix ranges over the whole dictionary, still capped.
  EXPECT_EQ(prefix_docs(prefix_query({""}), segment).size(), 50u);
}

TEST(PhrasePrefixQuery, GapsMissingTermsAndSchema) {
  MemorySegment segment(corpus({"a b x ca", "a x ca", "a ca", "a b ca"}), true, kPositions);
  const auto at = [](std::initializer_list<std::pair<std::size_t, const char*>> list) {
    PhraseTerms terms;
    for (const auto& [offset, word] : list) terms.emplace_back(offset, body_term(word));
    return PhrasePrefixQuery::new_with_offset(std::move(terms));
  };
  // One complete term honours the gap; two or more read the prefix right
  // after the phrase whatever its offset, so the gap is never matched.
  EXPECT_EQ(prefix_docs(at({{0, "a"}, {2, "c"}}), segment), (std::vector<DocId>{1, 3}));
  EXPECT_EQ(prefix_docs(at({{0, "a"}, {1, "b"}, {3, "c"}}), segment), (std::vector<DocId>{3}));
  // Offsets are sorted before the prefix is taken.
  EXPECT_EQ(prefix_docs(at({{1, "c"}, {0, "a"}}), segment), (std::vector<DocId>{2}));
  // A complete term absent from the segment, or no expansion: nothing.
  EXPECT_TRUE(prefix_docs(prefix_query({"zz", "c"}), segment).empty());
  EXPECT_TRUE(prefix_docs(prefix_query({"a", "q"}), segment).empty());
  // Complete terms need positions; a prefix alone does not.
  const Schema freqs = testing::text_schema(IndexRecordOption::WithFreqs);
  auto refused = prefix_query({"a", "c"}).weight(ScoringMode::disabled(freqs));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().to_string().find(
                "Applied phrase query on field \"body\", which does not have positions indexed"),
            std::string::npos);
  EXPECT_TRUE(prefix_query({"c"}).weight(ScoringMode::disabled(freqs)));
  // Only the complete terms are reported.
  std::vector<std::string> seen;
  prefix_query({"a", "b", "c"}).query_terms([&](const Term& t, bool positions) {
    EXPECT_TRUE(positions);
    seen.emplace_back(*t.value().as_str());
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

// Brute force: some start s with each complete word at s + i and a word at
// s + n (n complete words) that starts with the prefix.
bool has_prefix_phrase(const std::vector<std::string>& doc, const std::vector<std::string>& words) {
  const std::size_t n = words.size() - 1;
  for (std::size_t s = 0; s + n < doc.size(); ++s) {
    bool all = doc[s + n].starts_with(words[n]);
    for (std::size_t i = 0; i < n && all; ++i) all = doc[s + i] == words[i];
    if (all) return true;
  }
  return false;
}

TEST(PhrasePrefixQuery, AgainstBruteForceOnRandomDocuments) {
  const std::vector<std::string> vocabulary{"a", "ab", "abc", "b", "ba", "bab", "c", "ca"};
  std::mt19937 rng(24);
  std::vector<std::vector<std::string>> docs;
  for (int d = 0; d < 300; ++d) {
    std::vector<std::string> doc(1 + rng() % 10);
    for (auto& w : doc) w = vocabulary[rng() % vocabulary.size()];
    docs.push_back(doc);
  }
  MemorySegment segment(docs, true, kPositions);
  const SearcherView searcher = searcher_of(segment);
  const std::vector<std::vector<std::string>> queries{
      {"a", "b"}, {"ab", "a"}, {"c", "ba"}, {"a", "b", "a"}, {"b", "a", "c"}, {"a", "a", "ab"}, {"b", "ca", "b", ""}};
  for (const auto& words : queries) {
    std::vector<DocId> expected;
    for (DocId d = 0; d < docs.size(); ++d) {
      if (has_prefix_phrase(docs[d], words)) expected.push_back(d);
    }
    const auto query = prefix_query(words);
    EXPECT_EQ(prefix_docs(query, segment), expected) << words.front() << "… " << words.back();
    // Scoring changes scores, never the matches.
    std::vector<DocId> matched;
    for (const auto& [doc, score] : scored_docs(query, segment, ScoringMode::enabled(searcher, searcher))) {
      matched.push_back(doc);
    }
    EXPECT_EQ(matched, expected);
  }
  // Seeking lands on the first match at or after the target.
  const auto query = prefix_query({"a", "b"});
  std::vector<DocId> all = prefix_docs(query, segment);
  ASSERT_GT(all.size(), 10u);
  auto weight = query.weight(ScoringMode::disabled(prefix_schema()));
  ASSERT_TRUE(weight);
  auto scorer = (*weight)->scorer(segment, 1.0f);
  ASSERT_TRUE(scorer);
  for (DocId target : {all[3] - 1, all[3], all[7] + 1}) {
    const DocId expected = *std::lower_bound(all.begin(), all.end(), target);
    EXPECT_EQ((*scorer)->seek(target), expected);
  }
}

}  // namespace
}  // namespace sarvik
