/*
 * Test doubles for scorers: VecScorer replays a doc list with one constant score and can count
 * score reads in a caller-owned int. `vec` wraps it as a ScorerPtr, and `drain` and `drain_docs`
 * collect everything still to come from a scorer or doc set.
 */
#pragma once
// A scorer over a fixed list of (doc, score), counting the scores read.

#include <memory>
#include <utility>
#include <vector>

#include "sarvik/query/docset.hpp"

namespace sarvik::testing {

class VecScorer final : public Scorer {
 public:
  // `score_reads` may be null; otherwise the caller owns the int, and it must outlive the scorer.
  VecScorer(std::vector<DocId> docs, Score score = 1.0f, int* score_reads = nullptr)
      : docs_(std::move(docs)), score_(score), score_reads_(score_reads) {}

  // The scorer starts on the first listed doc. At the end the index stops moving, so further calls
  // keep returning DOC_ID_END; an empty list is exhausted from the start.
  DocId advance() override {
    if (i_ < docs_.size()) ++i_;
    return doc();
  }
  [[nodiscard]] DocId doc() const override { return i_ < docs_.size() ? docs_[i_] : DOC_ID_END; }
  // The hint is the full list length, not the number still remaining.
  [[nodiscard]] std::uint32_t size_hint() const override { return static_cast<std::uint32_t>(docs_.size()); }
  Score score() override {
    if (score_reads_) ++*score_reads_;
    return score_;
  }

 private:
  std::vector<DocId> docs_;
  std::size_t i_ = 0;
  Score score_;
  int* score_reads_;
};

inline ScorerPtr vec(std::vector<DocId> docs, Score score = 1.0f, int* reads = nullptr) {
  return std::make_unique<VecScorer>(std::move(docs), score, reads);
}

/// Every remaining (doc, score).
inline std::vector<std::pair<DocId, Score>> drain(Scorer& scorer) {
  std::vector<std::pair<DocId, Score>> out;
  for_each_scorer(scorer, [&](DocId d, Score s) { out.emplace_back(d, s); });
  return out;
}

// Starts from the current doc, so a doc set already positioned contributes that doc too.
inline std::vector<DocId> drain_docs(DocSet& docset) {
  std::vector<DocId> out;
  for (DocId d = docset.doc(); d != DOC_ID_END; d = docset.advance()) out.push_back(d);
  return out;
}

}  // namespace sarvik::testing
