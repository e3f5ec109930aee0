#pragma once
// `BooleanQuery`: subqueries each tagged Should, Must or MustNot. A document
// must match every Must clause and no MustNot clause; without Must clauses it
// must match a Should clause; Should clauses add to the score.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sarvik/query/query.hpp"
#include "sarvik/query/query_parser/logical_ast.hpp"
#include "sarvik/query/score_combiner.hpp"
#include "sarvik/query/term/term_scorer.hpp"
#include "sarvik/query/union/union.hpp"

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

/// What the window of a union of clauses costs, counted in term scorers: its
/// scores and its bit set of `UNION_WINDOW` ids, about 16.5 KiB (for the
/// summing combiner, the larger), against about 4 KiB; 5, rounded up.
inline constexpr std::size_t UNION_WINDOW_CLAUSES =
    (sizeof(std::array<SumWithCoordsCombiner, UNION_WINDOW>) + UNION_WINDOW / 8 + sizeof(TermScorer) - 1) /
    sizeof(TermScorer);

class BooleanQuery final : public Query {
 public:
  using Clause = std::pair<Occur, QueryPtr>;

  /// Takes the clauses as given; finds which term clauses repeat an earlier
  /// one and counts the query's cursors, once, here.
  explicit BooleanQuery(std::vector<Clause> subqueries);

  [[nodiscard]] QueryPtr box_clone() const override;
  /// "BooleanQuery { subqueries: [(Should, A), (MustNot, B)] }".
  [[nodiscard]] std::string debug_string() const override;
  /// One weight per clause, except that term-query clauses repeating an
  /// earlier one (same occurrence, term and record option) are folded into
  /// it: its scorer's scores are multiplied by the number of copies, which
  /// is their sum. Fails with an invalid-argument error, before any weight
  /// is built, when its clauses, nested ones included, count more than
  /// `MAX_DISTINCT_CLAUSES`.
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode& mode) const override;
  /// Every clause's terms in order, MustNot clauses included.
  void query_terms(const TermVisitor& visitor) const override {
    for (const auto& [occur, query] : subqueries_) query->query_terms(visitor);
  }

  /// The sum over the clauses that remain after folding of what each
  /// counts (a nested query at any depth counts everything it holds), and
  /// `UNION_WINDOW_CLAUSES` for each union the query builds: one over two or
  /// more Should clauses, one over two or more MustNot clauses; at least one.
  /// The query checks itself without its own unions: the outermost query's
  /// one or two windows are not worth refusing it for.
  [[nodiscard]] std::size_t cursor_count() const override { return cursor_count_; }

  [[nodiscard]] const std::vector<Clause>& clauses() const { return subqueries_; }

 private:
  std::vector<Clause> subqueries_;
  /// Per clause, how many copies fold into it: 0 for a term clause that
  /// repeats an earlier one.
  std::vector<std::uint32_t> copies_;
  std::size_t clauses_count_ = 1;  // the clauses' counts summed, at least one
  std::size_t cursor_count_ = 1;
};

extern template class BooleanWeight<SumWithCoordsCombiner>;
extern template class BooleanWeight<DoNothingCombiner>;

}  // namespace sarvik
