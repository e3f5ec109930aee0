#include "sarvik/query/block_wand.hpp"

#include <algorithm>
#include <utility>

namespace sarvik {
namespace {

struct Entry {
  TermScorer* scorer;
  Score ceiling;
};

// Stable, and an insertion sort for the short lists it nearly always sees.
void sort_by_doc(std::vector<Entry>& entries) {
  const auto by_doc = [](const Entry& a, const Entry& b) { return a.scorer->doc() < b.scorer->doc(); };
  if (entries.size() < 21) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
      for (std::size_t j = i; j > 0 && by_doc(entries[j], entries[j - 1]); --j) std::swap(entries[j], entries[j - 1]);
    }
  } else {
    std::stable_sort(entries.begin(), entries.end(), by_doc);
  }
}

// Moves entry k right past every entry standing on a strictly smaller doc.
void restore_order(std::vector<Entry>& entries, std::size_t k) {
  const DocId doc = entries[k].scorer->doc();
  for (std::size_t i = k + 1; i < entries.size(); ++i) {
    if (entries[i].scorer->doc() >= doc) break;
    std::swap(entries[i - 1], entries[i]);
  }
}

void remove_swap(std::vector<Entry>& entries, std::size_t i) {
  entries[i] = entries.back();
  entries.pop_back();
}

// The pivot's blocks cannot beat the threshold: moves the entry with the
// highest ceiling among them past those blocks (but not past later entries).
void too_low(std::vector<Entry>& entries, std::size_t pivot_len, DocId pivot_doc) {
  std::size_t chosen = pivot_len - 1;
  Score best = entries[chosen].ceiling;
  DocId target = entries[chosen].scorer->last_doc_in_block();
  for (std::size_t o = pivot_len - 1; o-- > 0;) {
    target = std::min(target, entries[o].scorer->last_doc_in_block());
    if (entries[o].ceiling > best) {
      best = entries[o].ceiling;
      chosen = o;
    }
  }
  if (target != DOC_ID_END) target += 1;
  for (std::size_t i = pivot_len; i < entries.size(); ++i) target = std::min(target, entries[i].scorer->doc());
  // Every bound block ends at or after the pivot and later entries stand
  // beyond it; the guard keeps damaged skip data from stalling the loop.
  if (target <= pivot_doc) target = pivot_doc + 1;
  entries[chosen].scorer->seek(target);
  restore_order(entries, chosen);
}

}  // namespace

void block_wand(std::vector<TermScorer> scorers, Score threshold, const PruningCallback& callback) {
  if (scorers.empty()) return;
  std::vector<Entry> entries;
  entries.reserve(scorers.size());
  for (TermScorer& scorer : scorers) {
    if (scorer.doc() != DOC_ID_END) entries.push_back(Entry{&scorer, scorer.max_score()});
  }
  sort_by_doc(entries);
  while (!entries.empty()) {
    // Pivot: the first entry at which the sum of ceilings beats the threshold.
    Score sum = 0.0f;
    std::size_t j = 0;
    for (; j < entries.size(); ++j) {
      sum += entries[j].ceiling;
      if (sum > threshold) break;
    }
    if (j == entries.size()) return;
    const DocId pivot_doc = entries[j].scorer->doc();
    if (pivot_doc == DOC_ID_END) return;
    std::size_t pivot_len = j + 1;
    while (pivot_len < entries.size() && entries[pivot_len].scorer->doc() == pivot_doc) ++pivot_len;

    Score bound = -0.0f;
    for (std::size_t i = 0; i < pivot_len; ++i) {
      entries[i].scorer->shallow_seek(pivot_doc);
      bound += entries[i].scorer->block_max_score();
    }
    if (bound <= threshold) {
      too_low(entries, pivot_len, pivot_doc);
      continue;
    }

    bool aligned = true;
    for (std::size_t i = j; i-- > 0;) {
      if (entries[i].scorer->doc() < pivot_doc) entries[i].scorer->seek(pivot_doc);
      if (entries[i].scorer->doc() != pivot_doc) {
        if (entries[i].scorer->doc() == DOC_ID_END) {
          remove_swap(entries, i);
          if (i < entries.size()) restore_order(entries, i);
        } else {
          restore_order(entries, i);
        }
        aligned = false;
        break;
      }
    }
    if (!aligned) continue;

    Score score = -0.0f;
    for (std::size_t i = 0; i < pivot_len; ++i) score += entries[i].scorer->score();
    if (score > threshold) threshold = callback(pivot_doc, score);

    for (std::size_t i = 0; i < pivot_len; ++i) entries[i].scorer->advance();
    for (std::size_t i = 0; i < entries.size();) {
      if (entries[i].scorer->doc() == DOC_ID_END) {
        remove_swap(entries, i);
      } else {
        ++i;
      }
    }
    sort_by_doc(entries);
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
