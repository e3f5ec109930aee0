/*
 * Finds documents where the phrase terms occur at positions that fit their offsets, either exactly
 * or within a slop. The scorer aligns all terms' postings on a common document, then narrows an
 * accumulated position list term by term. When slop is non-zero, each position carries the slop it
 * has already used, and the scratch vectors are reused across documents. When scoring, the number
 * of phrase matches becomes the BM25 frequency; otherwise only match or no match is needed, and
 * the first hit ends the search.
 */
#include "sarvik/query/phrase/phrase_scorer.hpp"

#include <algorithm>

#include "query/phrase/phrase_internal.hpp"
#include "sarvik/query/intersection.hpp"

namespace sarvik {

using phrase_internal::intersection_count;
using phrase_internal::intersection_in_place;

namespace {

// Room of the scratch lists at creation.
constexpr std::size_t kScratchCapacity = 100;

[[nodiscard]] std::uint32_t abs_diff(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

// Pairs within `slop` of plain distance; with `stop_at_first`, 1 at most.
[[nodiscard]] std::uint32_t slop_count(const std::vector<std::uint32_t>& left, const std::vector<std::uint32_t>& right,
                                       std::uint32_t slop, bool stop_at_first) {
  std::size_t a = 0;
  std::size_t b = 0;
  std::uint32_t count = 0;
  while (a < left.size() && b < right.size()) {
    const std::uint32_t x = left[a];
    const std::uint32_t y = right[b];
    if (abs_diff(x, y) <= slop) {
      ++count;
      if (stop_at_first) return count;
      // After a match, left positions up to y are skipped, so each side's position is counted at
      // most once. Example: left [1,2,3], right [2], slop 1: the pair (1,2) is counted, a skips 2
      // and stops at 3, then b runs out, giving count 1.
      ++a;
      while (a < left.size() && left[a] <= y) ++a;
      ++b;
    } else if (x < y) {
      ++a;
    } else {
      ++b;
    }
  }
  return count;
}

// Records position p with slop d stored as a byte. When p equals the last recorded position, only
// the smaller slop is kept, so non-decreasing calls leave out without duplicates.
void emit(std::vector<std::uint32_t>& out, std::vector<std::uint8_t>& out_slops, std::uint32_t p, std::uint32_t d) {
  const auto low = static_cast<std::uint8_t>(d);
  if (!out.empty() && out.back() == p) {
    out_slops.back() = std::min(out_slops.back(), low);
  } else {
    out.push_back(p);
    out_slops.push_back(low);
  }
}

}  // namespace

// Counts pairs of an accumulated position and a term position whose distance, plus the slop the
// accumulated position already carries, is within slop. Missing carried slops read as 0. With
// rewrite, the matched positions and their slops become the new acc and acc_slops, and out is left
// empty.
std::uint32_t intersection_count_with_carrying_slop(std::vector<std::uint32_t>& acc,
                                                    std::vector<std::uint8_t>& acc_slops,
                                                    const std::vector<std::uint32_t>& term, std::uint32_t slop,
                                                    bool rewrite, std::vector<std::uint32_t>& out,
                                                    std::vector<std::uint8_t>& out_slops) {
  out.clear();
  out_slops.clear();
  // With an empty side, nothing can match; under rewrite, acc is also cleared so the caller sees
  // no positions left.
  if (acc.empty() || term.empty()) {
    if (rewrite) {
      acc.clear();
      acc_slops.clear();
    }
    return 0;
  }
  const auto carried = [&](std::size_t k) -> std::uint32_t { return k < acc_slops.size() ? acc_slops[k] : 0u; };
  std::size_t a = 0;
  std::size_t b = 0;
  std::uint32_t count = 0;
  while (a < acc.size() && b < term.size()) {
    const std::uint32_t c = carried(a);
    const std::uint32_t x = acc[a];
    const std::uint32_t y = term[b];
    std::uint32_t d = abs_diff(x, y) + c;
    // When the pair is too far apart, the side that is behind moves on. Example: slop 1, acc [5]
    // carrying 0, term [8]: d is 3, and since x < y, a advances.
    if (d > slop) {
      if (x >= y) {
        ++b;
      } else {
        ++a;
      }
      continue;
    }
    // Emits the lower position of the pair, then each position on the lower side's list up to the
    // higher one with its distance to hi, then hi with the last d. Example: acc [3], term [4],
    // carry 0, slop 2 gives [3,4] with slops [1,1].
    if (rewrite) {
      const std::uint32_t lo = std::min(x, y);
      const std::uint32_t hi = std::max(x, y);
      const std::vector<std::uint32_t>& low_side = x < y ? acc : term;
      std::size_t z = (x < y ? a : b) + 1;
      emit(out, out_slops, lo, d);
      for (; z < low_side.size() && low_side[z] <= hi; ++z) {
        d = abs_diff(hi, low_side[z]) + c;
        emit(out, out_slops, low_side[z], d);
      }
      emit(out, out_slops, hi, d);
    }
    ++count, ++a, ++b;
  }
  if (rewrite) {
    // Leftover term positions are tested against the last accumulated position and its slop;
    // leftover accumulated positions are tested against the last term position.
    if (a >= acc.size() && b < term.size()) {
      const std::uint32_t last = acc.back();
      const std::uint32_t last_slop = acc_slops.empty() ? 0u : acc_slops.back();
      for (; b < term.size(); ++b) {
        const std::uint32_t d = abs_diff(term[b], last) + last_slop;
        if (d <= slop) emit(out, out_slops, term[b], d);
      }
    } else if (b >= term.size() && a < acc.size()) {
      const std::uint32_t last = term.back();
      for (; a < acc.size(); ++a) {
        const std::uint32_t d = abs_diff(last, acc[a]) + carried(a);
        if (d <= slop) emit(out, out_slops, acc[a], d);
      }
    }
    // Swapping makes acc the result while keeping both buffers' capacity for the next call.
    std::swap(acc, out);
    std::swap(acc_slops, out_slops);
    out.clear();
    out_slops.clear();
  }
  return count;
}

// Each member's shift is max offset plus offset minus its own offset. For example, offsets 0, 1, 2
// with offset 0 give shifts 2, 1, 0.
PhraseScorer::PhraseScorer(std::vector<std::pair<std::size_t, SegmentPostings>> postings,
                           std::optional<Bm25Weight> bm25_weight, FieldNormReader field_norms, std::uint32_t slop,
                           std::size_t offset)
    : field_norms_(std::move(field_norms)), bm25_weight_(std::move(bm25_weight)), slop_(slop) {
  std::size_t max_offset = 0;
  for (const auto& [o, p] : postings) max_offset = std::max(max_offset, o);
  max_offset += offset;
  members_.reserve(postings.size());
  for (auto& [o, p] : postings) members_.emplace_back(std::move(p), static_cast<std::uint32_t>(max_offset - o));
  // After sorting, members_.front() has the smallest size hint, and advance and seek move only
  // that member.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const PostingsWithOffset& l, const PostingsWithOffset& r) { return l.size_hint() < r.size_hint(); });
  acc_positions_.reserve(kScratchCapacity);
  term_positions_.reserve(kScratchCapacity);
  acc_slops_.reserve(kScratchCapacity);
  new_slops_.reserve(kScratchCapacity);
  new_positions_.reserve(kScratchCapacity);
  // Moves to the first document that holds the phrase, or leaves doc at DOC_ID_END.
  if (align() != DOC_ID_END && !phrase_match()) advance();
}

DocId PhraseScorer::align() {
  // Refilled on every call (the scorer may have moved); no allocation after the first.
  aligned_.clear();
  for (auto& m : members_) aligned_.push_back(&m);
  return align_docsets(aligned_);
}

DocId PhraseScorer::advance() {
  for (;;) {
    // Only the front member is moved; align then re-aligns every member on a common document.
    members_.front().advance();
    if (align() == DOC_ID_END) return DOC_ID_END;
    if (phrase_match()) return doc();
  }
}

DocId PhraseScorer::seek(DocId target) {
  members_.front().seek(target);
  if (align() == DOC_ID_END) return DOC_ID_END;
  if (phrase_match()) return doc();
  return advance();
}

bool PhraseScorer::phrase_match() {
  // phrase_freq_ is stored only when scoring, which is the only case where score reads it.
  if (bm25_weight_) {
    phrase_freq_ = compute_phrase_match();
    return phrase_freq_ > 0;
  }
  return compute_phrase_match() > 0;
}

std::uint32_t PhraseScorer::compute_phrase_match() {
  const std::size_t n = members_.size();
  // The first member seeds the accumulated list, middle members narrow it, and the last member is
  // only counted against it, never written in.
  members_[0].positions(acc_positions_);
  // Clearing the slops makes every first-member position carry slop 0, since carried reads missing
  // entries as 0.
  if (slop_ > 0) acc_slops_.clear();
  for (std::size_t i = 1; i + 1 < n; ++i) {
    members_[i].positions(term_positions_);
    if (slop_ == 0) {
      intersection_in_place(acc_positions_, term_positions_);
    } else {
      intersection_count_with_carrying_slop(acc_positions_, acc_slops_, term_positions_, slop_, true, new_positions_,
                                            new_slops_);
    }
    if (acc_positions_.empty()) return 0;
  }
  members_[n - 1].positions(term_positions_);
  if (!bm25_weight_) {
    // Without scoring, one hit is enough, so the result is 1 or 0.
    if (slop_ == 0) return intersection_count(acc_positions_, term_positions_) > 0 ? 1 : 0;
    return slop_count(acc_positions_, term_positions_, slop_, true);
  }
  if (slop_ == 0) return intersection_count(acc_positions_, term_positions_);
  // With three or more members, acc has been rewritten with slops. With two, acc_slops_ is empty,
  // so plain distance is enough.
  if (n >= 3) {
    return intersection_count_with_carrying_slop(acc_positions_, acc_slops_, term_positions_, slop_, false,
                                                 new_positions_, new_slops_);
  }
  return slop_count(acc_positions_, term_positions_, slop_, false);
}

Score PhraseScorer::score() {
  // Without BM25, every match scores 1.
  if (!bm25_weight_) return 1.0f;
  return bm25_weight_->score(field_norms_.norm_id(doc()), phrase_freq_);
}

}  // namespace sarvik
