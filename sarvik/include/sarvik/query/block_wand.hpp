#pragma once
// Block-max WAND: top-k evaluation of term scorers that scores only the
// documents whose per-block score bounds can beat the caller's threshold.
// Every document reaching the callback has a score strictly above the
// threshold in force; the callback's result is the new threshold.

#include <vector>

#include "sarvik/query/docset.hpp"
#include "sarvik/query/term/term_scorer.hpp"

namespace sarvik {

/// The disjunction of `scorers`: each document once, in increasing order,
/// with the f32 sum of its terms' scores. The scorers are consumed. Moving a
/// scorer costs the entries it passes in the ordered list; when pruning has
/// cost about what scoring every posting would, the rest of the documents are
/// scored by a union of the remaining scorers instead (same documents and
/// scores, summed in the union's order).
void block_wand(std::vector<TermScorer> scorers, Score threshold, const PruningCallback& callback);

/// One term: skips whole blocks whose bound is strictly below the threshold.
void block_wand_single_scorer(TermScorer scorer, Score threshold, const PruningCallback& callback);

}  // namespace sarvik
