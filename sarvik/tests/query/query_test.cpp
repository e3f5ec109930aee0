// The bound on what one query holds open at once: counted over the whole
// query whatever its shape (nested groups and their unions, phrases, phrase
// prefixes, boosts), once and bottom-up, and checked before any weight is
// built.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "memory_segment.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/boost/boost_query.hpp"
#include "sarvik/query/empty/empty_query.hpp"
#include "sarvik/query/phrase/phrase_query.hpp"
#include "sarvik/query/phrase_prefix/phrase_prefix_query.hpp"
#include "sarvik/query/term/term_query.hpp"
#include "sarvik/query/term_set/term_set_query.hpp"

namespace sarvik {
namespace {

using testing::body_term;
using testing::body_term_query;
using testing::MemorySegment;

constexpr IndexRecordOption kPositions = IndexRecordOption::WithFreqsAndPositions;
constexpr std::size_t kBound = MAX_DISTINCT_CLAUSES;
constexpr std::size_t kUnion = UNION_WINDOW_CLAUSES;  // a nested group's union
// Words of the long document; few enough that every one recurs, many enough
// that each has few positions.
constexpr std::size_t kRunWords = 1024;
constexpr std::size_t kRunLength = kBound + 64;

std::string w(std::size_t i) { return "w" + std::to_string(i); }
// The word at position `i` of each segment's long document.
std::string run_word(std::size_t i) { return "c" + std::to_string(i % kRunWords); }

// Distinct words w<first> .. w<first + n - 1> as Should clauses.
QueryPtr group(std::size_t first, std::size_t n) {
  std::vector<BooleanQuery::Clause> clauses;
  for (std::size_t i = first; i < first + n; ++i) clauses.emplace_back(Occur::Should, body_term_query(w(i)));
  return std::make_unique<BooleanQuery>(std::move(clauses));
}

QueryPtr any_of(std::vector<QueryPtr> queries, Occur occur = Occur::Should) {
  std::vector<BooleanQuery::Clause> clauses;
  for (QueryPtr& q : queries) clauses.emplace_back(occur, std::move(q));
  return std::make_unique<BooleanQuery>(std::move(clauses));
}

template <class... Q>
std::vector<QueryPtr> list(Q... queries) {
  std::vector<QueryPtr> out;
  (out.push_back(std::move(queries)), ...);
  return out;
}

// The first `n` words of the long document as a phrase.
PhraseTerms run_terms(std::size_t n) {
  PhraseTerms terms;
  for (std::size_t i = 0; i < n; ++i) terms.emplace_back(i, body_term(run_word(i)));
  return terms;
}

QueryPtr run_phrase(std::size_t n) {
  return std::make_unique<PhraseQuery>(PhraseQuery::new_with_offset_and_slop(run_terms(n), 0));
}

// `n` complete words of the long document and, after them, the first two
// characters of the next one's number as the prefix ("c97" for "c974").
QueryPtr run_prefix_phrase(std::size_t n) {
  PhraseTerms terms = run_terms(n);
  terms.emplace_back(n, body_term(run_word(n).substr(0, 3)));
  return std::make_unique<PhrasePrefixQuery>(PhrasePrefixQuery::new_with_offset(std::move(terms)));
}

// Three segments, each with one long document of the run words and 40
// short ones over w0 .. w1999.
struct Corpus {
  std::vector<std::shared_ptr<MemorySegment>> segments;
  std::unique_ptr<SearcherView> searcher;

  Corpus() {
    std::vector<std::shared_ptr<const SegmentView>> views;
    for (std::size_t s = 0; s < 3; ++s) {
      std::vector<std::vector<std::string>> docs;
      for (std::size_t d = 0; d < 40; ++d) {
        std::vector<std::string> doc;
        for (std::size_t k = 0; k < 50; ++k) doc.push_back(w((s * 7 + d * 50 + k) % 2000));
        docs.push_back(std::move(doc));
      }
      std::vector<std::string> run;
      for (std::size_t i = 0; i < kRunLength; ++i) run.push_back(run_word(i));
      docs.insert(docs.begin() + static_cast<std::ptrdiff_t>(s * 10), std::move(run));
      segments.push_back(std::make_shared<MemorySegment>(docs, true, kPositions));
      views.push_back(segments.back());
    }
    searcher = std::make_unique<SearcherView>(testing::text_schema(kPositions), std::move(views));
  }

  // The documents the weight's top-k loop reports over every segment.
  [[nodiscard]] std::size_t hits(const Weight& weight) const {
    std::size_t n = 0;
    for (const auto& segment : segments) {
      EXPECT_TRUE(weight.for_each_pruning(std::numeric_limits<Score>::lowest(), *segment, [&](DocId, Score) {
        ++n;
        return std::numeric_limits<Score>::lowest();
      }));
    }
    return n;
  }
};

std::string too_large(std::size_t n) {
  return "Query too large: " + std::to_string(n) + " distinct clauses in one boolean query, at most 16384";
}

TEST(QuerySize, CountedOverTheWholeQueryWhateverItsShape) {
  struct Case {
    const char* name;
    std::function<QueryPtr()> build;
    std::size_t count;  // what the whole query counts
  };
  const std::size_t half = kBound / 2;
  // Four groups and their unions fill the bound.
  const std::size_t quarter = (kBound - 4 * kUnion) / 4;
  static_assert((kBound - 4 * kUnion) % 4 == 0);
  const std::size_t pairs = kBound / (2 + kUnion);
  const auto four_groups = [=] {
    return list(group(0, quarter), group(quarter, quarter), group(2 * quarter, quarter), group(3 * quarter, quarter));
  };
  const auto pairs_of_words = [](std::size_t n) {
    std::vector<QueryPtr> groups;
    for (std::size_t i = 0; i < n; ++i) groups.push_back(group(2 * i, 2));
    return any_of(std::move(groups));
  };
  const Case cases[] = {
      {"flat, at the bound", [] { return group(0, kBound); }, kBound},
      {"four groups, at the bound", [=] { return any_of(four_groups()); }, kBound},
      {"four groups and one more word", [=] {
         auto clauses = four_groups();
         clauses.push_back(body_term_query(w(99999)));
         return any_of(std::move(clauses));
       }, kBound + 1},
      {"the same words in two groups count in each",
       [=] { return any_of(list(group(0, half + 1), group(0, half + 1))); }, kBound + 2 + 2 * kUnion},
      {"groups of two words count their unions", [=] { return pairs_of_words(pairs); }, pairs * (2 + kUnion)},
      {"groups of two words, one pair over", [=] { return pairs_of_words(pairs + 1); }, (pairs + 1) * (2 + kUnion)},
      {"required and excluded groups count too", [=] {
         std::vector<BooleanQuery::Clause> clauses;
         clauses.emplace_back(Occur::Must, group(0, half));
         clauses.emplace_back(Occur::MustNot, group(half, half + 1));
         return std::make_unique<BooleanQuery>(std::move(clauses));
       }, kBound + 1 + 2 * kUnion},
      {"a boost counts its query", [] {
         return std::make_unique<BoostQuery>(any_of(list(group(0, half), group(half, half + 1))), 2.0f);
       }, kBound + 1 + 2 * kUnion},
      {"phrase, at the bound", [] { return run_phrase(kBound); }, kBound},
      {"phrase, one over", [] { return run_phrase(kBound + 1); }, kBound + 1},
      {"a phrase beside words", [=] { return any_of(list(run_phrase(half + 1), group(0, half))); },
       kBound + 1 + kUnion},
      {"phrase prefix: its terms and the prefix's expansions",
       [] { return run_prefix_phrase(kBound - kMaxPrefixExpansions); }, kBound},
      {"phrase prefix, one over", [] { return run_prefix_phrase(kBound - kMaxPrefixExpansions + 1); },
       kBound + 1},
      {"a term set counts one", [] {
         std::vector<Term> set;
         for (std::size_t i = 0; i < 3 * kBound; ++i) set.push_back(body_term(w(i)));
         return any_of(list(std::make_unique<TermSetQuery>(std::move(set)), group(0, kBound - 1 - kUnion)));
       }, kBound},
  };
  const Corpus corpus;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QueryPtr query = c.build();
    // Refused whether scoring or not; served queries are searched once, as
    // search_content does (scoring).
    for (const bool scoring : {true, false}) {
      if (!scoring && c.count <= kBound) continue;
      const ScoringMode mode = scoring ? ScoringMode::enabled(*corpus.searcher, *corpus.searcher)
                                       : ScoringMode::disabled(corpus.searcher->schema());
      auto weight = query->weight(mode);
      if (c.count > kBound) {
        EXPECT_FALSE(weight) << "served";
        if (weight) continue;
        EXPECT_EQ(weight.error().kind(), SarvikError::Kind::InvalidArgument);
        EXPECT_EQ(*weight.error().text(), too_large(c.count));
      } else {
        EXPECT_TRUE(weight) << weight.error().to_string();
        if (weight) {
          EXPECT_GT(corpus.hits(**weight), 0u);
        }
      }
    }
  }
}

// A leaf that counts as many cursors as it is told and records how often it
// is asked for that count and for a weight.
class ProbeQuery final : public Query {
 public:
  struct Calls {
    std::size_t counts = 0;
    std::size_t weights = 0;
  };

  ProbeQuery(std::size_t cursors, Calls& calls) : cursors_(cursors), calls_(&calls) {}

  [[nodiscard]] QueryPtr box_clone() const override { return std::make_unique<ProbeQuery>(cursors_, *calls_); }
  [[nodiscard]] std::string debug_string() const override { return "ProbeQuery"; }
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode&) const override {
    ++calls_->weights;
    return std::make_unique<EmptyWeight>();
  }
  [[nodiscard]] std::size_t cursor_count() const override {
    ++calls_->counts;
    return cursors_;
  }

 private:
  std::size_t cursors_;
  Calls* calls_;
};

TEST(QuerySize, DeepNestingIsCountedOnceAndRefusedBeforeAnyWeight) {
  const Schema schema = testing::text_schema(kPositions);
  // 256 levels (the parser's deepest nesting), each holding a probe and the
  // next level; boosts between some levels.
  constexpr std::size_t kDepth = 256;
  for (const std::size_t per_probe : {63u, 64u}) {
    SCOPED_TRACE(per_probe);
    std::vector<ProbeQuery::Calls> calls(kDepth + 1);
    QueryPtr query = std::make_unique<ProbeQuery>(per_probe, calls[kDepth]);
    for (std::size_t level = kDepth; level-- > 0;) {
      if (level % 3 == 0) query = std::make_unique<BoostQuery>(std::move(query), 1.5f);
      query = any_of(list(std::make_unique<ProbeQuery>(per_probe, calls[level]), std::move(query)), Occur::Must);
    }
    const std::size_t total = (kDepth + 1) * per_probe;
    EXPECT_EQ(query->cursor_count(), total);
    auto weight = query->weight(ScoringMode::disabled(schema));
    if (total > kBound) {
      ASSERT_FALSE(weight);
      EXPECT_EQ(*weight.error().text(), too_large(total));
    } else {
      EXPECT_TRUE(weight);
    }
    for (const ProbeQuery::Calls& c : calls) {
      EXPECT_EQ(c.counts, 1u);  // by its parent, when the parent was built
      EXPECT_EQ(c.weights, total > kBound ? 0u : 1u);
    }
  }
}

}  // namespace
}  // namespace sarvik
