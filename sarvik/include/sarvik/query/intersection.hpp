#pragma once
// `Intersection` (documents every child holds, score the sum), `Exclude`
// (documents of one docset that another does not hold) and
// `RequiredOptionalScorer` (a required scorer, plus the optional one's score
// where it also matches). Each stands on its first document once built.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "sarvik/common/panic.hpp"
#include "sarvik/query/docset.hpp"
#include "sarvik/query/score_combiner.hpp"

namespace sarvik {

namespace intersection_detail {
template <class D>
D& deref(D& d) {
  return d;
}
template <class D>
D& deref(std::unique_ptr<D>& d) {
  return *d;
}
template <class D>
const D& deref(const D& d) {
  return d;
}
template <class D>
const D& deref(const std::unique_ptr<D>& d) {
  return *d;
}
template <class D>
D& deref(D* d) {
  return *d;
}
}  // namespace intersection_detail

/// Moves every docset to the first document all of them hold (`DOC_ID_END`
/// when one runs out) and returns it. The list must not be empty.
template <class D>
DocId align_docsets(std::vector<D*>& docsets) {
  common::check(!docsets.empty(), "!docsets.is_empty()");
  DocId candidate = 0;
  for (D* d : docsets) candidate = std::max(candidate, d->doc());
  for (;;) {
    bool restart = false;
    for (D* d : docsets) {
      const DocId found = d->seek(candidate);
      if (found > candidate) {
        candidate = found;
        restart = true;
        break;
      }
    }
    if (!restart) return candidate;
  }
}

/// The two smallest children lead (`left` the smaller, by `size_hint`);
/// the others are sought only to documents those two agree on.
template <class TLeft, class TRight, class TOther>
class Intersection final : public Scorer {
 public:
  Intersection(TLeft left, TRight right, std::vector<TOther> others)
      : left_(std::move(left)), right_(std::move(right)), others_(std::move(others)) {}

  DocId advance() override {
    DocId candidate = L().advance();
    return align_from(candidate);
  }
  DocId seek(DocId target) override {
    L().seek(target);
    std::vector<DocSet*> all;
    all.reserve(2 + others_.size());
    all.push_back(&L());
    all.push_back(&R());
    for (auto& other : others_) all.push_back(&intersection_detail::deref(other));
    return align_docsets(all);
  }
  [[nodiscard]] DocId doc() const override { return intersection_detail::deref(left_).doc(); }
  [[nodiscard]] std::uint32_t size_hint() const override { return intersection_detail::deref(left_).size_hint(); }
  Score score() override {
    Score score = L().score() + R().score();
    for (auto& other : others_) score += intersection_detail::deref(other).score();
    return score;
  }

 private:
  auto& L() { return intersection_detail::deref(left_); }
  auto& R() { return intersection_detail::deref(right_); }

  DocId align_from(DocId candidate) {
    for (;;) {
      for (;;) {
        const DocId r = R().seek(candidate);
        candidate = L().seek(r);
        if (candidate == r) break;
      }
      bool agreed = true;
      for (auto& other : others_) {
        const DocId s = intersection_detail::deref(other).seek(candidate);
        if (s > candidate) {
          candidate = L().seek(s);
          agreed = false;
          break;
        }
      }
      if (agreed) return candidate;
    }
  }

  TLeft left_;
  TRight right_;
  std::vector<TOther> others_;
};

/// The conjunction of `scorers`: none gives an `EmptyScorer`, one gives it
/// back, no common document gives an `EmptyScorer`; two rarest term
/// scorers are held by value.
[[nodiscard]] ScorerPtr intersect_scorers(std::vector<ScorerPtr> scorers);

/// Whether `excluding` holds `doc`; not sought when already beyond it.
template <class E>
bool is_excluded(E& excluding, DocId doc) {
  return excluding.doc() <= doc && excluding.seek(doc) == doc;
}

/// The underlying scorer's documents that the excluding docset lacks; the
/// underlying score.
class Exclude final : public Scorer {
 public:
  Exclude(ScorerPtr underlying, ScorerPtr excluding);

  DocId advance() override;
  DocId seek(DocId target) override;
  [[nodiscard]] DocId doc() const override { return underlying_->doc(); }
  [[nodiscard]] std::uint32_t size_hint() const override { return underlying_->size_hint(); }
  Score score() override { return underlying_->score(); }

 private:
  ScorerPtr underlying_;
  ScorerPtr excluding_;
};

/// The required scorer's documents, scored by `C` over the required score and
/// the optional one where the optional scorer holds the document. The
/// optional scorer moves only when a score is asked for.
template <class C>
class RequiredOptionalScorer final : public Scorer {
 public:
  RequiredOptionalScorer(ScorerPtr required, ScorerPtr optional)
      : required_(std::move(required)), optional_(std::move(optional)) {}

  DocId advance() override {
    cache_.reset();
    return required_->advance();
  }
  DocId seek(DocId target) override {
    cache_.reset();
    return required_->seek(target);
  }
  [[nodiscard]] DocId doc() const override { return required_->doc(); }
  [[nodiscard]] std::uint32_t size_hint() const override { return required_->size_hint(); }
  Score score() override {
    if (cache_) return *cache_;
    const DocId doc = required_->doc();
    C combiner{};
    combiner.update(*required_);
    if (optional_->doc() <= doc && optional_->seek(doc) == doc) combiner.update(*optional_);
    cache_ = combiner.score();
    return *cache_;
  }

 private:
  ScorerPtr required_;
  ScorerPtr optional_;
  std::optional<Score> cache_;
};

}  // namespace sarvik
