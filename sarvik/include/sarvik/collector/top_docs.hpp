#pragma once
// `TopDocs`: the `limit` best (score, address) pairs of a search, best first.
// Each segment keeps its best candidates in a `TopNComputer` whose moving
// threshold goes back to the weight; the segments' lists are then merged.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <cstdint>
#include <utility>
#include <vector>

#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/query/segment_view.hpp"
#include "sarvik/query/weight.hpp"

namespace sarvik {

using ScoredAddress = std::pair<Score, DocAddress>;

/// Entry order, best first: higher score first; equal scores by ascending
/// key. A NaN score ranks below every number (and NaNs by key), so the order
/// is total and sorting with it is always sound.
template <class K>
[[nodiscard]] bool better_entry(Score a_score, const K& a_key, Score b_score, const K& b_key) {
  const bool a_nan = a_score != a_score;
  const bool b_nan = b_score != b_score;
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a_score != b_score) return a_score > b_score;
  return a_key < b_key;
}

/// The bounded buffer of one phase: keeps the `top_n` best entries, cutting
/// the buffer back each time it reaches 2 x top_n entries.
template <class K>
class TopNComputer {
 public:
  struct Entry {
    Score score;
    K key;
  };

  /// `reserve_cap` bounds the memory reserved up front (the buffer grows on
  /// demand beyond it, never past 2 x top_n entries).
  TopNComputer(std::size_t top_n, std::size_t reserve_cap)
      : top_n_(top_n), capacity_(2 * std::max<std::size_t>(top_n, 1)) {
    buffer_.reserve(std::min(capacity_, reserve_cap));
  }

  void push(Score score, K key) {
    if (threshold_ && score < *threshold_) return;
    if (buffer_.size() >= capacity_) threshold_ = truncate_top_n();
    buffer_.push_back(Entry{score, std::move(key)});
  }

  [[nodiscard]] const std::optional<Score>& threshold() const { return threshold_; }

  /// The surviving entries, best first.
  [[nodiscard]] std::vector<Entry> into_sorted_vec() && {
    if (buffer_.size() > top_n_) (void)truncate_top_n();
    std::sort(buffer_.begin(), buffer_.end(), order);
    return std::move(buffer_);
  }

 private:
  static bool order(const Entry& a, const Entry& b) { return better_entry(a.score, a.key, b.score, b.key); }

  Score truncate_top_n() {
    std::nth_element(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(top_n_), buffer_.end(), order);
    const Score cut = buffer_[top_n_].score;
    buffer_.resize(top_n_);
    return cut;
  }

  std::size_t top_n_;
  std::size_t capacity_;
  std::vector<Entry> buffer_;
  std::optional<Score> threshold_;
};

class TopDocs {
 public:
  /// The `limit` best documents. A limit of 0 is an `InvalidArgument` error
  /// "Limit must be strictly greater than 0.".
  [[nodiscard]] static Result<TopDocs> with_limit(std::size_t limit);

  [[nodiscard]] std::size_t limit() const { return limit_; }
  [[nodiscard]] std::size_t offset() const { return offset_; }
  [[nodiscard]] static constexpr bool requires_scoring() { return true; }

  /// The segment's best entries, best first; the weight's error unchanged.
  [[nodiscard]] Result<std::vector<ScoredAddress>> collect_segment(const Weight& weight, std::uint32_t segment_ord,
                                                                   const SegmentView& reader) const;
  /// The best `limit` entries of all segments' lists (given in segment order).
  [[nodiscard]] std::vector<ScoredAddress> merge_fruits(std::vector<std::vector<ScoredAddress>> fruits) const;

 private:
  explicit TopDocs(std::size_t limit) : limit_(limit) {}
  [[nodiscard]] std::size_t top_n() const;

  std::size_t limit_;
  std::size_t offset_ = 0;
};

}  // namespace sarvik
