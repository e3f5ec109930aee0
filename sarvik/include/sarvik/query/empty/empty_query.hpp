/*
 * Every path through the query and its weight, whether scorer, explanation or count, reports no
 * match for any segment.
 */
#pragma once
// `EmptyQuery`: matches nothing, counts 0 without building a weight.

#include "sarvik/query/query.hpp"
#include "sarvik/query/simple_scorers.hpp"

namespace sarvik {

class EmptyWeight final : public Weight {
 public:
  [[nodiscard]] Result<ScorerPtr> scorer(const SegmentView&, Score) const override {
    return std::make_unique<EmptyScorer>();
  }
  [[nodiscard]] Result<Explanation> explain(const SegmentView&, DocId doc) const override {
    // No document ever matches, so explaining any id is an error rather than a zero-score
    // explanation.
    return std::unexpected(no_match_error(doc));
  }
  [[nodiscard]] Result<std::uint32_t> count(const SegmentView&) const override { return 0u; }
};

class EmptyQuery final : public Query {
 public:
  // The query holds no state, so a fresh instance is a full copy.
  [[nodiscard]] QueryPtr box_clone() const override { return std::make_unique<EmptyQuery>(); }
  /// "EmptyQuery".
  [[nodiscard]] std::string debug_string() const override { return "EmptyQuery"; }
  // The scoring mode is ignored, since there are no statistics to read.
  [[nodiscard]] Result<WeightPtr> weight(const ScoringMode&) const override {
    return std::make_unique<EmptyWeight>();
  }
  [[nodiscard]] Result<std::uint64_t> count(const SearcherView&) const override { return 0u; }
};

}  // namespace sarvik
