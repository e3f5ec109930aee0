#include "sarvik/query/block_wand.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "sarvik/query/union/union.hpp"

namespace sarvik {
namespace {

std::atomic<std::uint64_t> runs_counted{0};
std::atomic<std::uint64_t> hand_overs_counted{0};

// A scorer with its ceiling, its place in the caller's list and its current
// document (`DOC_ID_END` once exhausted).
struct Entry {
  TermScorer* scorer;
  Score ceiling;
  std::uint32_t ord;
  DocId doc;
};

// The working list, ordered by document; entries on one document keep their
// relative order (a stable order, as if the list were stable-sorted after
// each change). Moving an entry costs the entries it passes, which `work`
// counts together with the entries the pivot search visits.
class Cursors {
 public:
  Cursors(std::vector<TermScorer>& scorers, const BlockWandBudget& budget) {
    entries_.reserve(scorers.size());
    for (std::size_t i = 0; i < scorers.size(); ++i) {
      TermScorer& scorer = scorers[i];
      if (scorer.doc() == DOC_ID_END) continue;
      entries_.push_back(Entry{&scorer, scorer.max_score(), static_cast<std::uint32_t>(i), scorer.doc()});
      budget_ += scorer.size_hint();
    }
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.doc < b.doc; });
    budget_ = budget_ * budget.per_posting + entries_.size() * budget.per_scorer;
  }

  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] Entry& operator[](std::size_t i) { return entries_[i]; }
  void charge(std::uint64_t units) { work_ += units; }
  /// Whether pruning has cost about what scoring every posting would.
  [[nodiscard]] bool over_budget() const { return work_ > budget_; }

  /// Entry k's scorer moved forward (or entry k was replaced): takes its
  /// document and moves it right past every entry on a strictly smaller one.
  void reposition(std::size_t k) {
    Entry moved = entries_[k];
    moved.doc = moved.scorer->doc();
    const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(k) + 1;
    const auto place = std::lower_bound(first, entries_.end(), moved.doc,
                                        [](const Entry& e, DocId doc) { return e.doc < doc; });
    std::move(first, place, first - 1);
    *(place - 1) = moved;
    work_ += static_cast<std::uint64_t>(place - first) + 1;
  }

  /// Removes entry i by moving the last entry into its place.
  void remove_swap(std::size_t i) {
    entries_[i] = entries_.back();
    entries_.pop_back();
  }

  /// After the first n entries advanced: drops the exhausted ones (each
  /// replaced by the last entry) and puts the list back in order.
  void settle_front(std::size_t n) {
    // Only those n, and entries left exhausted at the end, can be exhausted.
    while (!entries_.empty() && entries_.back().scorer->doc() == DOC_ID_END) entries_.pop_back();
    for (std::size_t i = 0; i < std::min(n, entries_.size());) {
      if (entries_[i].scorer->doc() == DOC_ID_END) {
        remove_swap(i);
      } else {
        ++i;
      }
    }
    // From the last down, so that what follows the entry is always in order.
    for (std::size_t i = std::min(n, entries_.size()); i-- > 0;) reposition(i);
  }

  /// The live scorers in the caller's order, for the exhaustive finish,
  /// each first moved to `floor` at least. A scorer whose block was only
  /// shallow-seeked stands behind its skip position; seeking it to the
  /// shallow target puts its next block right after its current document
  /// again, so the union's advances read every block in turn.
  [[nodiscard]] std::vector<TermScorer*> live_scorers(DocId floor) {
    std::vector<const Entry*> live;
    live.reserve(entries_.size());
    for (Entry& e : entries_) {
      e.doc = e.scorer->doc() < floor ? e.scorer->seek(floor) : e.scorer->doc();
      if (e.doc != DOC_ID_END) live.push_back(&e);
    }
    std::sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) { return a->ord < b->ord; });
    std::vector<TermScorer*> out;
    out.reserve(live.size());
    for (const Entry* e : live) out.push_back(e->scorer);
    return out;
  }

 private:
  std::vector<Entry> entries_;
  std::uint64_t work_ = 0;
  std::uint64_t budget_ = 0;
};

// The pivot's blocks cannot beat the threshold: moves the entry with the
// highest ceiling among them past those blocks (but not past later entries).
void too_low(Cursors& cursors, std::size_t pivot_len, DocId pivot_doc) {
  std::size_t chosen = pivot_len - 1;
  Score best = cursors[chosen].ceiling;
  DocId target = cursors[chosen].scorer->last_doc_in_block();
  for (std::size_t o = pivot_len - 1; o-- > 0;) {
    target = std::min(target, cursors[o].scorer->last_doc_in_block());
    if (cursors[o].ceiling > best) {
      best = cursors[o].ceiling;
      chosen = o;
    }
  }
  if (target != DOC_ID_END) target += 1;
  // The list is ordered: the first later entry stands on the smallest doc.
  if (pivot_len < cursors.size()) target = std::min(target, cursors[pivot_len].doc);
  // Every bound block ends at or after the pivot and later entries stand
  // beyond it; the guard keeps damaged skip data from stalling the loop.
  if (target <= pivot_doc) target = pivot_doc + 1;
  cursors[chosen].scorer->seek(target);
  cursors.reposition(chosen);
}

}  // namespace

BlockWandCounts block_wand_counts() {
  return BlockWandCounts{runs_counted.load(std::memory_order_relaxed),
                         hand_overs_counted.load(std::memory_order_relaxed)};
}

void block_wand(std::vector<TermScorer> scorers, Score threshold, const PruningCallback& callback,
                const BlockWandBudget& budget) {
  runs_counted.fetch_add(1, std::memory_order_relaxed);
  Cursors cursors(scorers, budget);
  // No document before `floor` can beat the threshold: only entries whose
  // ceilings sum to at most the threshold stand before the latest pivot, and
  // the threshold never falls. Every shallow seek targets a pivot, so none
  // lies beyond it.
  DocId floor = 0;
  // At the top of this loop every document before the first entry's has
  // been dealt with, and none after it has been reported.
  while (!cursors.empty()) {
    if (cursors.over_budget()) {
      // Pruning does not pay on this query: score the rest exhaustively.
      hand_overs_counted.fetch_add(1, std::memory_order_relaxed);
      Union<TermScorer*, SumWithCoordsCombiner> rest(cursors.live_scorers(floor));
      pruning_scorer_loop(rest, threshold, callback);
      return;
    }
    // Pivot: the first entry at which the sum of ceilings beats the threshold.
    Score sum = 0.0f;
    std::size_t j = 0;
    for (; j < cursors.size(); ++j) {
      sum += cursors[j].ceiling;
      if (sum > threshold) break;
    }
    if (j == cursors.size()) return;
    const DocId pivot_doc = cursors[j].doc;
    if (pivot_doc == DOC_ID_END) return;
    floor = std::max(floor, pivot_doc);
    std::size_t pivot_len = j + 1;
    while (pivot_len < cursors.size() && cursors[pivot_len].doc == pivot_doc) ++pivot_len;
    cursors.charge(pivot_len);

    Score bound = -0.0f;
    for (std::size_t i = 0; i < pivot_len; ++i) {
      cursors[i].scorer->shallow_seek(pivot_doc);
      bound += cursors[i].scorer->block_max_score();
    }
    if (bound <= threshold) {
      too_low(cursors, pivot_len, pivot_doc);
      continue;
    }

    bool aligned = true;
    for (std::size_t i = j; i-- > 0;) {
      if (cursors[i].doc < pivot_doc) cursors[i].doc = cursors[i].scorer->seek(pivot_doc);
      if (cursors[i].doc != pivot_doc) {
        if (cursors[i].doc == DOC_ID_END) {
          cursors.remove_swap(i);
          if (i < cursors.size()) cursors.reposition(i);
        } else {
          cursors.reposition(i);
        }
        aligned = false;
        break;
      }
    }
    if (!aligned) continue;

    // Entries 0 to pivot_len - 1 stand on the pivot; summed in list order.
    Score score = -0.0f;
    for (std::size_t i = 0; i < pivot_len; ++i) score += cursors[i].scorer->score();
    if (score > threshold) threshold = callback(pivot_doc, score);

    for (std::size_t i = 0; i < pivot_len; ++i) cursors[i].scorer->advance();
    cursors.settle_front(pivot_len);
  }
}

void block_wand_single_scorer(TermScorer scorer, Score threshold, const PruningCallback& callback) {
  DocId doc = scorer.doc();
  for (;;) {
    while (scorer.block_max_score() < threshold) {
      const DocId last = scorer.last_doc_in_block();
      if (last == DOC_ID_END) return;
      doc = last + 1;
      scorer.shallow_seek(doc);
    }
    doc = scorer.seek(doc);
    for (;;) {
      if (doc == DOC_ID_END) return;
      const Score score = scorer.score();
      if (score > threshold) threshold = callback(doc, score);
      if (doc == scorer.last_doc_in_block()) break;
      doc = scorer.advance();
    }
    if (doc == DOC_ID_END) return;
    doc += 1;
    scorer.shallow_seek(doc);
  }
}

}  // namespace sarvik
