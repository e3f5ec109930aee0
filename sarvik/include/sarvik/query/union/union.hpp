#pragma once
// `Union`: the documents on which at least one child stands, each once and
// in increasing order, scored by combining the children standing on it. It
// works in windows of `UNION_WINDOW` ids: each refill drains every child's
// documents of the window into a bit set and one combiner per id.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "sarvik/query/docset.hpp"
#include "sarvik/query/intersection.hpp"
#include "sarvik/query/score_combiner.hpp"

namespace sarvik {

/// Ids per window of a union.
inline constexpr std::uint32_t UNION_WINDOW = 4096;

/// `TScorer` is a scorer held by value (a term scorer), a `ScorerPtr`, or a
/// plain pointer to a scorer its caller keeps alive.
template <class TScorer, class TScoreCombiner>
class Union final : public Scorer {
  static constexpr std::size_t kWords = UNION_WINDOW / 64;

 public:
  /// Drops exhausted children and stands on the first document.
  Union(std::vector<TScorer> children, TScoreCombiner initial = TScoreCombiner{})
      : bitset_(std::make_unique<std::array<std::uint64_t, kWords>>()),
        scores_(std::make_unique<std::array<TScoreCombiner, UNION_WINDOW>>()) {
    bitset_->fill(0);
    scores_->fill(initial);
    initial_ = initial;
    children_ = std::move(children);
    std::erase_if(children_, [](const TScorer& child) { return d(child).doc() == DOC_ID_END; });
    if (refill()) {
      advance();
    } else {
      doc_ = DOC_ID_END;
    }
  }

  DocId advance() override {
    for (;;) {
      while (cursor_ < kWords) {
        std::uint64_t& word = (*bitset_)[cursor_];
        if (word != 0) {
          const auto bit = static_cast<std::uint32_t>(std::countr_zero(word));
          word &= word - 1;
          const std::uint32_t slot = static_cast<std::uint32_t>(cursor_) * 64 + bit;
          doc_ = offset_ + slot;
          TScoreCombiner& combiner = (*scores_)[slot];
          score_ = combiner.score();
          combiner.clear();
          return doc_;
        }
        ++cursor_;
      }
      if (!refill()) {
        doc_ = DOC_ID_END;
        return doc_;
      }
    }
  }

  DocId seek(DocId target) override {
    if (doc_ >= target) return doc_;
    const std::uint32_t gap = target - offset_;
    if (gap < UNION_WINDOW) {
      const std::size_t new_cursor = gap / 64;
      for (std::size_t w = cursor_; w < new_cursor; ++w) (*bitset_)[w] = 0;
      for (std::size_t s = cursor_ * 64; s < new_cursor * 64; ++s) (*scores_)[s].clear();
      cursor_ = new_cursor;
      DocId doc = advance();
      while (doc < target) doc = advance();
      return doc;
    }
    bitset_->fill(0);
    for (auto& slot : *scores_) slot.clear();
    for (std::size_t i = 0; i < children_.size();) {
      auto& child = d(children_[i]);
      if (child.doc() < target) child.seek(target);
      if (child.doc() == DOC_ID_END) {
        remove_child(i);
      } else {
        ++i;
      }
    }
    if (!refill()) {
      doc_ = DOC_ID_END;
      return doc_;
    }
    return advance();
  }

  [[nodiscard]] DocId doc() const override { return doc_; }
  /// The largest hint of the remaining children.
  [[nodiscard]] std::uint32_t size_hint() const override {
    std::uint32_t hint = 0;
    for (const TScorer& child : children_) hint = std::max(hint, d(child).size_hint());
    return hint;
  }
  std::uint32_t count_including_deleted() override {
    if (doc_ == DOC_ID_END) return 0;
    std::uint32_t count = 1;
    for (std::size_t w = cursor_; w < kWords; ++w) count += static_cast<std::uint32_t>(std::popcount((*bitset_)[w]));
    bitset_->fill(0);
    while (refill()) {
      for (std::uint64_t& word : *bitset_) {
        count += static_cast<std::uint32_t>(std::popcount(word));
        word = 0;
      }
    }
    for (auto& slot : *scores_) slot.clear();
    cursor_ = kWords;
    doc_ = DOC_ID_END;
    return count;
  }
  Score score() override { return score_; }

 private:
  static auto& d(TScorer& s) { return intersection_detail::deref(s); }
  static const auto& d(const TScorer& s) { return intersection_detail::deref(s); }

  void remove_child(std::size_t i) {
    if (i + 1 != children_.size()) children_[i] = std::move(children_.back());
    children_.pop_back();
  }

  bool refill() {
    if (children_.empty()) return false;
    DocId min = DOC_ID_END;
    for (const TScorer& child : children_) min = std::min(min, d(child).doc());
    cursor_ = 0;
    offset_ = min;
    doc_ = min;
    const std::uint64_t window_end = static_cast<std::uint64_t>(min) + UNION_WINDOW;
    for (std::size_t i = 0; i < children_.size();) {
      auto& child = d(children_[i]);
      bool removed = false;
      for (DocId doc = child.doc(); doc < window_end; doc = child.doc()) {
        if (doc >= min) [[likely]] {  // only damaged postings go backwards
          const std::uint32_t delta = doc - min;
          (*bitset_)[delta / 64] |= std::uint64_t{1} << (delta % 64);
          (*scores_)[delta].update(child);
        }
        if (child.advance() == DOC_ID_END) {
          remove_child(i);
          removed = true;
          break;
        }
      }
      if (!removed) ++i;
    }
    return true;
  }

  std::vector<TScorer> children_;
  std::unique_ptr<std::array<std::uint64_t, kWords>> bitset_;
  std::unique_ptr<std::array<TScoreCombiner, UNION_WINDOW>> scores_;
  TScoreCombiner initial_{};
  std::size_t cursor_ = kWords;
  DocId offset_ = 0;
  DocId doc_ = 0;
  Score score_ = 0.0f;
};

}  // namespace sarvik
