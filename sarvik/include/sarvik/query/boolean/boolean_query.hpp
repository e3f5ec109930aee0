#pragma once
// `BooleanQuery`: subqueries each tagged Should, Must or MustNot. A document
// must match every Must clause and no MustNot clause; without Must clauses it
// must match a Should clause; Should clauses add to the score.

#include <functional>
#include <utility>
#include <vector>

#include "sarvik/query/query.hpp"
#include "sarvik/query/query_parser/logical_ast.hpp"
#include "sarvik/query/score_combiner.hpp"
#include "sarvik/query/term/term_scorer.hpp"

namespace sarvik {

/// The scorer of a group of clauses before it is boxed: term scorers that all
/// read frequencies stay a plain list (for block-max WAND), anything else is
/// one boxed scorer.
struct SpecializedScorer {
  std::vector<TermScorer> term_scorers;
  ScorerPtr boxed;  // set when not a list of term scorers

  [[nodiscard]] bool is_term_scorers() const { return boxed == nullptr; }
};

/// The weight of a boolean query; `C` is the combiner of its Should union.
template <class C>
class BooleanWeight final : public Weight {
 public:
  BooleanWeight(std::vector<std::pair<Occur, WeightPtr>> weights, bool scoring_enabled)
      : weights_(std::move(weights)), scoring_enabled_(scoring_enabled) {}

  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView& reader, Score boost) const override;
  /// "BooleanClause. sum of ..." over the matching positive clauses'
  /// explanations; "BooleanQuery with no scoring" when scoring is off.
  [[nodiscard]] Result<Explanation> explain(const SegmentView& reader, DocId doc) const override;
  [[nodiscard]] Result<void> for_each(const SegmentView& reader, const ScoredDocCallback& callback) const override;
  [[nodiscard]] Result<void> for_each_no_score(const SegmentView& reader,
                                               const DocsCallback& callback) const override;
  /// Block-max WAND when the query is a disjunction of term scorers.
  [[nodiscard]] Result<void> for_each_pruning(Score threshold, const SegmentView& reader,
                                              const PruningCallback& callback) const override;

  /// The scorer of the clauses, combined with `C2` where scores are summed.
  template <class C2>
  [[nodiscard]] Result<SpecializedScorer> complex_scorer(const SegmentView& reader, Score boost) const;

 private:
  std::vector<std::pair<Occur, WeightPtr>> weights_;
  bool scoring_enabled_;
};

/// The most distinct clauses one boolean query serves. Clauses repeating a
/// term query (same term, record option and occurrence) count once. Each
/// distinct clause costs a weight (about 1 KiB) and, per segment searched, a
/// scorer (about 4 KiB), so this bounds a query to some 85 MB per segment,
/// far beyond what a person types; larger ones are refused before any
/// scorer is built.
inline constexpr std::size_t MAX_DISTINCT_CLAUSES = 16'384;

class BooleanQuery final : public Query {
 public:
  using Clause = std::pair<Occur, QueryPtr>;

  explicit BooleanQuery(std::vector<Clause> subqueries) : subqueries_(std::move(subqueries)) {}

  [[nodiscard]] QueryPtr box_clone() const override;
  /// "BooleanQuery { subqueries: [(Should, A), (MustNot, B)] }".
  [[nodiscard]] std::string debug_string() const override;
  /// One weight per clause, except that term-query clauses repeating an
  /// earlier one (same occurrence, term and record option) are folded into
  /// it: its scorer's scores are multiplied by the number of copies, which
  /// is their sum. Fails with an invalid-argument error when more than
  /// `MAX_DISTINCT_CLAUSES` clauses remain.
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode& mode) const override;
  /// Every clause's terms in order, MustNot clauses included.
  void query_terms(const TermVisitor& visitor) const override {
    for (const auto& [occur, query] : subqueries_) query->query_terms(visitor);
  }

  [[nodiscard]] const std::vector<Clause>& clauses() const { return subqueries_; }

 private:
  std::vector<Clause> subqueries_;
};

extern template class BooleanWeight<SumWithCoordsCombiner>;
extern template class BooleanWeight<DoNothingCombiner>;

}  // namespace sarvik
