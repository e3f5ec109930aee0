#pragma once
// Score combiners: how a union (or a required-optional scorer) turns the
// scores of the children standing on a document into one score.

#include "sarvik/query/docset.hpp"

namespace sarvik {

/// The plain f32 sum of the children's scores, in the order they are added.
struct SumWithCoordsCombiner {
  Score sum = 0.0f;

  template <class S>
  void update(S& scorer) {
    sum += scorer.score();
  }
  void clear() { sum = 0.0f; }
  [[nodiscard]] Score score() const { return sum; }
};

/// Scores 1.0 and never asks a child for its score.
struct DoNothingCombiner {
  template <class S>
  void update(S&) {}
  void clear() {}
  [[nodiscard]] Score score() const { return 1.0f; }
};

}  // namespace sarvik
