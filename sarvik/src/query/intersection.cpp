/*
 * Combines scorers into one that yields only the documents all of them match, and provides an
 * Exclude scorer that drops from one scorer every document another scorer matches.
 * intersect_scorers orders its inputs by size hint and aligns them on a first common document. It
 * then builds an Intersection, using a specialised form when the two smallest inputs are both term
 * scorers.
 */
#include "sarvik/query/intersection.hpp"

#include "sarvik/query/simple_scorers.hpp"
#include "sarvik/query/term/term_scorer.hpp"

namespace sarvik {

ScorerPtr intersect_scorers(std::vector<ScorerPtr> scorers) {
  if (scorers.empty()) return std::make_unique<EmptyScorer>();
  if (scorers.size() == 1) return std::move(scorers.front());
  // The stable sort puts the smallest size hints first, so they become left and right of the
  // Intersection; ties keep their input order.
  std::stable_sort(scorers.begin(), scorers.end(),
                   [](const ScorerPtr& a, const ScorerPtr& b) { return a->size_hint() < b->size_hint(); });
  std::vector<Scorer*> all;
  all.reserve(scorers.size());
  for (auto& s : scorers) all.push_back(s.get());
  // When the scorers share no document, an empty scorer is returned and no Intersection is built.
  if (align_docsets(all) == DOC_ID_END) return std::make_unique<EmptyScorer>();
  ScorerPtr left = std::move(scorers[0]);
  ScorerPtr right = std::move(scorers[1]);
  std::vector<ScorerPtr> others(std::make_move_iterator(scorers.begin() + 2), std::make_move_iterator(scorers.end()));
  auto* left_term = dynamic_cast<TermScorer*>(left.get());
  // The second cast is tried only when the first one succeeded. Both must be TermScorer for the
  // specialised Intersection, which takes the two term scorers by value out of their boxes.
  auto* right_term = left_term != nullptr ? dynamic_cast<TermScorer*>(right.get()) : nullptr;
  if (left_term != nullptr && right_term != nullptr) {
    return std::make_unique<Intersection<TermScorer, TermScorer, ScorerPtr>>(
        std::move(*left_term), std::move(*right_term), std::move(others));
  }
  return std::make_unique<Intersection<ScorerPtr, ScorerPtr, ScorerPtr>>(std::move(left), std::move(right),
                                                                          std::move(others));
}

// Skips leading documents that excluding matches, so after construction doc() is a non-excluded
// document or DOC_ID_END.
Exclude::Exclude(ScorerPtr underlying, ScorerPtr excluding)
    : underlying_(std::move(underlying)), excluding_(std::move(excluding)) {
  while (underlying_->doc() != DOC_ID_END && is_excluded(*excluding_, underlying_->doc())) underlying_->advance();
}

DocId Exclude::advance() {
  for (;;) {
    const DocId candidate = underlying_->advance();
    if (candidate == DOC_ID_END || !is_excluded(*excluding_, candidate)) return candidate;
  }
}

// When the seek lands on an excluded document, advance moves on to the next non-excluded one.
DocId Exclude::seek(DocId target) {
  const DocId candidate = underlying_->seek(target);
  if (candidate == DOC_ID_END || !is_excluded(*excluding_, candidate)) return candidate;
  return advance();
}

}  // namespace sarvik
