#pragma once
// The small scorers: `EmptyScorer` (no document), `ConstScorer` (one score
// for every document of a docset) and `BitSetDocSet` (the values of a bit set).

#include <cstdint>
#include <utility>

#include "sarvik/common/bitset.hpp"
#include "sarvik/query/docset.hpp"

namespace sarvik {

/// Stands on `DOC_ID_END`; scores 0.
class EmptyScorer final : public Scorer {
 public:
  DocId advance() override { return DOC_ID_END; }
  [[nodiscard]] DocId doc() const override { return DOC_ID_END; }
  [[nodiscard]] std::uint32_t size_hint() const override { return 0; }
  Score score() override { return 0.0f; }
};

/// The documents of `D` with the score given at construction.
template <class D>
class ConstScorer final : public Scorer {
 public:
  ConstScorer(D docset, Score score) : docset_(std::move(docset)), score_(score) {}

  DocId advance() override { return docset_.advance(); }
  DocId seek(DocId target) override { return docset_.seek(target); }
  std::size_t fill_buffer(DocBlock& block) override { return docset_.fill_buffer(block); }
  [[nodiscard]] DocId doc() const override { return docset_.doc(); }
  [[nodiscard]] std::uint32_t size_hint() const override { return docset_.size_hint(); }
  Score score() override { return score_; }

 private:
  D docset_;
  Score score_;
};

/// The values of an owned bit set in ascending order, visited word by word.
class BitSetDocSet final : public DocSet {
 public:
  explicit BitSetDocSet(common::BitSet docs);

  DocId advance() override;
  DocId seek(DocId target) override;
  [[nodiscard]] DocId doc() const override { return doc_; }
  /// The number of values in the set (not the number left).
  [[nodiscard]] std::uint32_t size_hint() const override { return size_hint_; }

 private:
  common::BitSet docs_;
  std::uint32_t cursor_bucket_ = 0;
  std::uint64_t cursor_word_ = 0;
  DocId doc_ = 0;
  std::uint32_t size_hint_;
};

}  // namespace sarvik
