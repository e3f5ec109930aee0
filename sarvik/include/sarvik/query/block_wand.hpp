#pragma once
// Block-max WAND: top-k evaluation of term scorers that scores only the
// documents whose per-block score bounds can beat the caller's threshold.
// Every document reaching the callback has a score strictly above the
// threshold in force; the callback's result is the new threshold.

#include <cstdint>
#include <vector>

#include "sarvik/query/docset.hpp"
#include "sarvik/query/term/term_scorer.hpp"

namespace sarvik {

/// The work pruning may spend before the rest is scored exhaustively: a few
/// list steps per posting of the terms (what a union would decode and sum)
/// and per scorer.
struct BlockWandBudget {
  std::uint64_t per_posting = 2;
  std::uint64_t per_scorer = 64;
};

/// The disjunction of `scorers`: each document once, in increasing order,
/// with the f32 sum of its terms' scores. The scorers are consumed. Moving a
/// scorer costs the entries it passes in the ordered list; when pruning has
/// cost more than `budget` allows, the rest of the documents are scored by a
/// union of the remaining scorers instead (the same documents and scores,
/// summed in the union's order).
void block_wand(std::vector<TermScorer> scorers, Score threshold, const PruningCallback& callback,
                const BlockWandBudget& budget = {});

/// How often `block_wand` ran in this process, and how often it handed the
/// rest of a query to the union; for tests and benchmarks.
struct BlockWandCounts {
  std::uint64_t runs = 0;
  std::uint64_t hand_overs = 0;
};
[[nodiscard]] BlockWandCounts block_wand_counts();

/// One term: skips whole blocks whose bound is strictly below the threshold.
void block_wand_single_scorer(TermScorer scorer, Score threshold, const PruningCallback& callback);

}  // namespace sarvik
