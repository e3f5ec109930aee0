/*
 * Turns a list of occur/query clauses into a weight and its scorers. The constructor folds term
 * clauses that share occurrence, record option and term into the first of them, counts the copies,
 * and tallies cursors for the size check. `weight()` builds one weight per kept clause and wraps
 * folded clauses so that their boost is multiplied. `complex_scorer` groups clause scorers into a
 * should union, a must intersection and a must-not exclusion. Where every should scorer is a term
 * scorer that reads frequencies, it keeps them as a bare list so the pruning path can hand them to
 * block-WAND.
 */
#include "sarvik/query/boolean/boolean_query.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "sarvik/common/panic.hpp"
#include "sarvik/query/block_wand.hpp"
#include "sarvik/query/intersection.hpp"
#include "sarvik/query/simple_scorers.hpp"
#include "sarvik/query/term/term_query.hpp"
#include "sarvik/query/union/union.hpp"

namespace sarvik {
namespace {

// The weight of `repeats` identical clauses: the clause's scorer with its
// scores multiplied by the count, the sum of the copies' scores.
class RepeatedClauseWeight final : public Weight {
 public:
  RepeatedClauseWeight(WeightPtr weight, std::uint32_t repeats) : weight_(std::move(weight)), repeats_(repeats) {}

  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override {
    // Three copies at boost 2 build one scorer at boost 6.
    return weight_->scorer(reader, boost * static_cast<Score>(repeats_));
  }
  // "Sum of <n> identical clauses of ..." over one copy's explanation; the
  // value is the score given to the document.
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override {
    auto inner = weight_->explain(reader, doc);
    if (!inner) return std::unexpected(std::move(inner.error()));
    // Taken from this weight's own scorer, so it shows the multiplied score rather than the single
    // copy's value.
    auto score = score_of(*this, reader, doc);
    if (!score) return std::unexpected(std::move(score.error()));
    Explanation result("Sum of " + std::to_string(repeats_) + " identical clauses of ...", *score);
    result.add_detail(std::move(*inner));
    return result;
  }
  [[nodiscard]] Result<std::uint32_t> count(const SegmentView& reader) const override {
    // The copies match the same documents, so the count of one copy is returned unchanged.
    return weight_->count(reader);
  }

 private:
  WeightPtr weight_;
  std::uint32_t repeats_;
};

// What makes two term-query clauses the same: occurrence, record option and
// the term's bytes.
std::string term_clause_key(Occur occur, const TermQuery& query) {
  // The key is one byte for the occurrence, one byte for the record option, then the term bytes;
  // clauses that differ in any of these get different keys.
  const auto bytes = query.term().serialized_term();
  std::string key;
  key.reserve(bytes.size() + 2);
  key.push_back(static_cast<char>(occur));
  key.push_back(static_cast<char>(query.record_option()));
  key.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return key;
}

template <class C>
ScorerPtr into_box(SpecializedScorer scorer) {
  // An already boxed scorer passes through; a bare term list becomes a union combined with `C`.
  if (!scorer.is_term_scorers()) return std::move(scorer.boxed);
  return std::make_unique<Union<TermScorer, C>>(std::move(scorer.term_scorers));
}

SpecializedScorer boxed(ScorerPtr scorer) {
  SpecializedScorer result;
  result.boxed = std::move(scorer);
  return result;
}

template <class C>
SpecializedScorer scorer_union(std::vector<ScorerPtr> scorers) {
  common::check(!scorers.empty(), "!scorers.is_empty()");
  // A single scorer is passed on boxed, with no union around it.
  if (scorers.size() == 1) return boxed(std::move(scorers.front()));
  const bool all_terms = std::all_of(scorers.begin(), scorers.end(), [](const ScorerPtr& s) {
    return dynamic_cast<const TermScorer*>(s.get()) != nullptr;
  });
  if (all_terms) {
    SpecializedScorer result;
    result.term_scorers.reserve(scorers.size());
    bool all_freqs = true;
    for (ScorerPtr& s : scorers) {
      // The scorer is moved out of its box and the emptied box is released at once.
      result.term_scorers.push_back(std::move(*static_cast<TermScorer*>(s.get())));
      s.reset();  // one copy of each scorer at a time
      all_freqs = all_freqs && result.term_scorers.back().reads_freqs();
    }
    // The bare list is kept only when every scorer reads frequencies; otherwise the scorers are
    // wrapped in a union here, so the pruning path never receives one that does not.
    if (all_freqs) return result;
    return boxed(std::make_unique<Union<TermScorer, C>>(std::move(result.term_scorers)));
  }
  // Mixed scorer kinds are joined by a union over the boxed scorers.
  return boxed(std::make_unique<Union<ScorerPtr, C>>(std::move(scorers)));
}

}  // namespace

template <class C>
template <class C2>
Result<SpecializedScorer> BooleanWeight<C>::complex_scorer(const SegmentView& reader, Score boost) const {
  std::vector<ScorerPtr> should;
  std::vector<ScorerPtr> must;
  std::vector<ScorerPtr> must_not;
  // Every clause gets the same boost; the first scorer error aborts the whole build.
  for (const auto& [occur, weight] : weights_) {
    auto scorer = weight->scorer(reader, boost);
    if (!scorer) return std::unexpected(std::move(scorer.error()));
    switch (occur) {
      case Occur::Should: should.push_back(std::move(*scorer)); break;
      case Occur::Must: must.push_back(std::move(*scorer)); break;
      case Occur::MustNot: must_not.push_back(std::move(*scorer)); break;
    }
  }
  std::optional<SpecializedScorer> should_scorer;
  if (!should.empty()) should_scorer = scorer_union<C2>(std::move(should));
  ScorerPtr exclude;
  // Must-not scores are never used, so they are combined with `DoNothingCombiner`, and the result
  // is always boxed.
  if (!must_not.empty()) exclude = into_box<DoNothingCombiner>(scorer_union<DoNothingCombiner>(std::move(must_not)));
  ScorerPtr must_scorer;
  if (!must.empty()) must_scorer = intersect_scorers(std::move(must));

  SpecializedScorer positive;
  if (should_scorer && must_scorer) {
    // With scoring, should clauses add to the score of documents that match the must clauses.
    // Without scoring they cannot change the matched set, so they are dropped.
    if (scoring_enabled_) {
      positive = boxed(std::make_unique<RequiredOptionalScorer<C2>>(std::move(must_scorer),
                                                                    into_box<C2>(std::move(*should_scorer))));
    } else {
      positive = boxed(std::move(must_scorer));
    }
  } else if (must_scorer) {
    positive = boxed(std::move(must_scorer));
  } else if (should_scorer) {
    // Should-only queries keep the specialized form so a bare term list can reach block-WAND.
    positive = std::move(*should_scorer);
  } else {
    // Only must-not clauses are left, so no document can match.
    return boxed(std::make_unique<EmptyScorer>());
  }
  // Exclusion forces boxing, so `for_each_pruning` then uses the generic pruning loop.
  if (exclude) return boxed(std::make_unique<Exclude>(into_box<C2>(std::move(positive)), std::move(exclude)));
  return positive;
}

template <class C>
Result<ScorerPtr> BooleanWeight<C>::scorer(const SegmentView& reader, Score boost) const {
  // No clauses, or a single must-not clause, matches nothing.
  if (weights_.empty()) return std::make_unique<EmptyScorer>();
  if (weights_.size() == 1) {
    if (weights_.front().first == Occur::MustNot) return std::make_unique<EmptyScorer>();
    // A single positive clause uses its own scorer directly, with no combiner around it.
    return weights_.front().second->scorer(reader, boost);
  }
  if (scoring_enabled_) {
    auto scorer = complex_scorer<C>(reader, boost);
    if (!scorer) return std::unexpected(std::move(scorer.error()));
    return into_box<C>(std::move(*scorer));
  }
  auto scorer = complex_scorer<DoNothingCombiner>(reader, boost);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  return into_box<DoNothingCombiner>(std::move(*scorer));
}

template <class C>
Result<Explanation> BooleanWeight<C>::explain(const SegmentView& reader, DocId doc) const {
  auto scorer = this->scorer(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  // `seek` is called only when the scorer stands at or before `doc`; landing elsewhere means no
  // match.
  if ((*scorer)->doc() > doc || (*scorer)->seek(doc) != doc) return std::unexpected(no_match_error(doc));
  if (!scoring_enabled_) return Explanation("BooleanQuery with no scoring", 1.0f);
  Explanation explanation("BooleanClause. sum of ...", (*scorer)->score());
  for (const auto& [occur, weight] : weights_) {
    if (occur == Occur::MustNot) continue;
    // Child explanations that fail, such as a should clause that misses this document, are left
    // out.
    if (auto child = weight->explain(reader, doc)) explanation.add_detail(std::move(*child));
  }
  return explanation;
}

template <class C>
Result<void> BooleanWeight<C>::for_each(const SegmentView& reader, const ScoredDocCallback& callback) const {
  auto scorer = complex_scorer<C>(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  if (scorer->is_term_scorers()) {
    Union<TermScorer, C> all(std::move(scorer->term_scorers));
    for_each_scorer(all, callback);
  } else {
    for_each_scorer(*scorer->boxed, callback);
  }
  return {};
}

template <class C>
Result<void> BooleanWeight<C>::for_each_no_score(const SegmentView& reader, const DocsCallback& callback) const {
  auto scorer = complex_scorer<DoNothingCombiner>(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  if (scorer->is_term_scorers()) {
    Union<TermScorer, DoNothingCombiner> all(std::move(scorer->term_scorers));
    buffered_docset_loop(all, callback);
  } else {
    buffered_docset_loop(*scorer->boxed, callback);
  }
  return {};
}

template <class C>
Result<void> BooleanWeight<C>::for_each_pruning(Score threshold, const SegmentView& reader,
                                                const PruningCallback& callback) const {
  auto scorer = complex_scorer<C>(reader, 1.0f);
  if (!scorer) return std::unexpected(std::move(scorer.error()));
  if (scorer->is_term_scorers()) {
    // Two or more term scorers that all read frequencies go to block-WAND.
    block_wand(std::move(scorer->term_scorers), threshold, callback);
  } else if (auto* term = dynamic_cast<TermScorer*>(scorer->boxed.get()); term != nullptr && term->reads_freqs()) {
    // One term left (for example a term repeated in every clause).
    block_wand_single_scorer(std::move(*term), threshold, callback);
  } else {
    pruning_scorer_loop(*scorer->boxed, threshold, callback);
  }
  return {};
}

// Explicit instantiations for the two combiners, since the member definitions live in this file.
template class BooleanWeight<SumWithCoordsCombiner>;
template class BooleanWeight<DoNothingCombiner>;

QueryPtr BooleanQuery::box_clone() const {
  std::vector<Clause> clauses;
  clauses.reserve(subqueries_.size());
  // Each sub-query is cloned, and the new object's constructor folds duplicates again.
  for (const auto& [occur, query] : subqueries_) clauses.emplace_back(occur, query->box_clone());
  return std::make_unique<BooleanQuery>(std::move(clauses));
}

std::string BooleanQuery::debug_string() const {
  std::string text = "BooleanQuery { subqueries: [";
  for (std::size_t i = 0; i < subqueries_.size(); ++i) {
    if (i > 0) text += ", ";
    text += "(";
    text += query_grammar::occur_name(subqueries_[i].first);
    text += ", ";
    text += subqueries_[i].second->debug_string();
    text += ")";
  }
  text += "] }";
  return text;
}

BooleanQuery::BooleanQuery(std::vector<Clause> subqueries)
    : subqueries_(std::move(subqueries)), copies_(subqueries_.size(), 1) {
  std::unordered_map<std::string, std::size_t> term_clauses;  // key -> first clause with it
  std::size_t cursors = 0;
  std::size_t should = 0;
  std::size_t must_not = 0;
  for (std::size_t i = 0; i < subqueries_.size(); ++i) {
    const auto& [occur, query] = subqueries_[i];
    if (const auto* term = dynamic_cast<const TermQuery*>(query.get())) {
      // The first clause with a key keeps its index. A later duplicate adds to that clause's
      // count, gets count 0, and is left out of the cursor and occur tallies. For example, [Should
      // a, Should a, Must a] gives copies 2, 0, 1.
      const auto [found, added] = term_clauses.try_emplace(term_clause_key(occur, *term), i);
      if (!added) {
        ++copies_[found->second];
        copies_[i] = 0;
        continue;
      }
    }
    cursors += query->cursor_count();
    should += occur == Occur::Should ? 1 : 0;
    must_not += occur == Occur::MustNot ? 1 : 0;
  }
  // Each of the should and must-not groups with more than one clause becomes a union and is
  // charged `UNION_WINDOW_CLAUSES` extra.
  const std::size_t unions = (should > 1 ? 1 : 0) + (must_not > 1 ? 1 : 0);
  // Both counts are at least 1, so a query with no clauses still counts as one.
  clauses_count_ = std::max<std::size_t>(cursors, 1);
  cursor_count_ = std::max<std::size_t>(cursors + unions * UNION_WINDOW_CLAUSES, 1);
}

Result<WeightPtr> BooleanQuery::weight(const ScoringMode& mode) const {
  // The size check uses `clauses_count_`, which has no union surcharge.
  if (auto checked = check_query_size(clauses_count_); !checked) return std::unexpected(std::move(checked.error()));
  std::vector<std::pair<Occur, WeightPtr>> weights;
  weights.reserve(subqueries_.size() - static_cast<std::size_t>(std::count(copies_.begin(), copies_.end(), 0u)));
  for (std::size_t i = 0; i < subqueries_.size(); ++i) {
    const std::uint32_t n = copies_[i];
    if (n == 0) continue;  // folded into an earlier clause
    const auto& [occur, query] = subqueries_[i];
    auto weight = query->weight(mode);
    if (!weight) return std::unexpected(std::move(weight.error()));
    // Folded clauses are wrapped so their single scorer carries the combined boost.
    if (n > 1) *weight = std::make_unique<RepeatedClauseWeight>(std::move(*weight), n);
    weights.emplace_back(occur, std::move(*weight));
  }
  // The weight always uses `SumWithCoordsCombiner`; the scoring flag decides whether should
  // clauses are kept beside must clauses.
  return std::make_unique<BooleanWeight<SumWithCoordsCombiner>>(std::move(weights), mode.is_scoring_enabled());
}

}  // namespace sarvik
