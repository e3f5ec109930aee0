#pragma once
// `DocSet` (an ascending stream of a segment's document ids) and `Scorer` (a
// docset that scores its current document), with the loops collectors run
// over them. Both stand on their first document once built.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "sarvik/core/doc_address.hpp"
#include "sarvik/query/segment_view.hpp"

namespace sarvik {

using Score = float;

/// Ids per block of `DocSet::fill_buffer` (256 bytes).
inline constexpr std::size_t DOC_BLOCK_LEN = 64;

using DocBlock = std::array<DocId, DOC_BLOCK_LEN>;

/// Ascending document ids; `doc` is valid before the first `advance` and is
/// `DOC_ID_END` once exhausted (and stays so). One thread.
class DocSet {
 public:
  virtual ~DocSet() = default;

  /// Moves to the next document and returns it.
  virtual DocId advance() = 0;
  /// Moves to the first document at or after `target` (not below the current
  /// document, at most `DOC_ID_END`); a docset on the target does not move.
  virtual DocId seek(DocId target) {
    DocId doc = this->doc();
    while (doc < target) doc = advance();
    return doc;
  }
  /// Copies the next documents into `block`; fewer than 64 means exhausted.
  virtual std::size_t fill_buffer(DocBlock& block) {
    if (doc() == DOC_ID_END) return 0;
    for (std::size_t i = 0; i < DOC_BLOCK_LEN; ++i) {
      block[i] = doc();
      if (advance() == DOC_ID_END) return i + 1;
    }
    return DOC_BLOCK_LEN;
  }
  /// The current document; never moves.
  [[nodiscard]] virtual DocId doc() const = 0;
  /// An estimate of the number of documents, to order docsets cheapest first.
  [[nodiscard]] virtual std::uint32_t size_hint() const = 0;
  /// Counts (and consumes) the remaining documents that `alive` keeps.
  virtual std::uint32_t count(const AliveBitSet& alive) {
    std::uint32_t n = 0;
    for (DocId doc = this->doc(); doc != DOC_ID_END; doc = advance()) {
      if (alive.is_alive(doc)) ++n;
    }
    return n;
  }
  /// Counts (and consumes) the remaining documents.
  virtual std::uint32_t count_including_deleted() {
    std::uint32_t n = 0;
    for (DocId doc = this->doc(); doc != DOC_ID_END; doc = advance()) ++n;
    return n;
  }
};

/// A docset that gives its current document's score (defined only while
/// `doc` is not `DOC_ID_END`).
class Scorer : public DocSet {
 public:
  virtual Score score() = 0;
};

using ScorerPtr = std::unique_ptr<Scorer>;

/// Called with each (document, score).
using ScoredDocCallback = std::function<void(DocId, Score)>;
/// Called with blocks of documents.
using DocsCallback = std::function<void(std::span<const DocId>)>;
/// Called with a (document, score) above the threshold; returns the new threshold.
using PruningCallback = std::function<Score(DocId, Score)>;

/// Every remaining (document, score) of `scorer`, in order.
template <class S, class F>
void for_each_scorer(S& scorer, F&& callback) {
  for (DocId doc = scorer.doc(); doc != DOC_ID_END; doc = scorer.advance()) callback(doc, scorer.score());
}

/// The remaining documents by blocks of 64; the last call has fewer (maybe none).
template <class D, class F>
void buffered_docset_loop(D& docset, F&& callback) {
  DocBlock block;
  for (;;) {
    const std::size_t n = docset.fill_buffer(block);
    callback(std::span<const DocId>(block.data(), n));
    if (n != DOC_BLOCK_LEN) return;
  }
}

/// Reports each document whose score is strictly above the threshold; the
/// callback's result becomes the threshold.
template <class S, class F>
void pruning_scorer_loop(S& scorer, Score threshold, F&& callback) {
  for (DocId doc = scorer.doc(); doc != DOC_ID_END; doc = scorer.advance()) {
    const Score score = scorer.score();
    if (score > threshold) threshold = callback(doc, score);
  }
}

}  // namespace sarvik
