/*
 * Matches documents where the exact phrase terms occur in order and one of the prefix's expanded
 * terms occurs at the prefix's place. The exact part is either one term's postings with a shift or
 * a PhraseScorer. Its positions are intersected with each expansion's shifted positions in the
 * current document, and the sum of those counts becomes phrase_freq_. Expansions only move forward
 * to the exact part's document.
 */
#include "sarvik/query/phrase_prefix/phrase_prefix_scorer.hpp"

#include <algorithm>

#include "query/phrase/phrase_internal.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik {

using phrase_internal::intersection_count;
using phrase_internal::intersection_in_place;

namespace {

// Room of the single term's position cache at creation.
constexpr std::size_t kScratchCapacity = 100;

}  // namespace

PhrasePrefixScorer::PhrasePrefixScorer(std::vector<std::pair<std::size_t, SegmentPostings>> phrase_postings,
                                       std::optional<Bm25Weight> bm25_weight, FieldNormReader field_norms,
                                       std::vector<SegmentPostings> prefix_postings, std::size_t prefix_offset)
    : phrase_part_(std::in_place_type<SingleTerm>, SegmentPostings::empty(), 0u, std::vector<std::uint32_t>{}),
      prefix_postings_(std::move(prefix_postings)) {
  // The check requires at least one exact term.
  common::check(!phrase_postings.empty(), "PhrasePrefixScorer must have at least two terms");
  std::size_t max_offset = 0;
  for (const auto& [offset, postings] : phrase_postings) max_offset = std::max(max_offset, offset);
  if (phrase_postings.size() == 1) {
    auto& [offset, postings] = phrase_postings.front();
    // The single term's shift is the prefix offset minus its own offset.
    SingleTerm single{std::move(postings), static_cast<std::uint32_t>(prefix_offset - offset), {}};
    single.term_positions_cache.reserve(kScratchCapacity);
    phrase_part_.emplace<SingleTerm>(std::move(single));
  } else {
    // The exact part is scored as a PhraseScorer with slop 0 and offset 1.
    phrase_part_.emplace<PhraseScorer>(std::move(phrase_postings), std::move(bm25_weight), std::move(field_norms), 0u,
                                       1u);
  }
  // The shift is clamped to 0 when the prefix offset exceeds every exact-term offset.
  prefix_shift_ = max_offset >= prefix_offset ? static_cast<std::uint32_t>(max_offset - prefix_offset) : 0u;
  if (doc() != DOC_ID_END && !matches_prefix()) advance();
}

DocId PhrasePrefixScorer::doc() const {
  if (const auto* single = std::get_if<SingleTerm>(&phrase_part_)) return single->postings.doc();
  return std::get<PhraseScorer>(phrase_part_).doc();
}

std::uint32_t PhrasePrefixScorer::size_hint() const {
  if (const auto* single = std::get_if<SingleTerm>(&phrase_part_)) return single->postings.size_hint();
  return std::get<PhraseScorer>(phrase_part_).size_hint();
}

const std::vector<std::uint32_t>& PhrasePrefixScorer::phrase_positions() {
  if (auto* single = std::get_if<SingleTerm>(&phrase_part_)) {
    // The cache is filled once per document; advance and seek clear it, and score reads whether it
    // is empty.
    if (single->term_positions_cache.empty()) {
      single->postings.positions_with_offset(single->term_offset_shift, single->term_positions_cache);
    }
    return single->term_positions_cache;
  }
  auto& phrase = std::get<PhraseScorer>(phrase_part_);
  // After a slop-0 match, acc_positions holds the intersection of all members but the last and
  // term_positions holds the last member's positions. Intersecting the two gives the full phrase
  // positions.
  intersection_in_place(phrase.acc_positions(), phrase.term_positions());
  return phrase.acc_positions();
}

bool PhrasePrefixScorer::matches_prefix() {
  const DocId current = doc();
  const std::vector<std::uint32_t>& positions = phrase_positions();
  if (positions.empty()) {
    // Keep the expansions moving with the phrase part.
    for (SegmentPostings& postings : prefix_postings_) {
      if (postings.doc() <= current) postings.seek(current);
    }
    phrase_freq_ = 0;
    return false;
  }
  std::uint32_t sum = 0;
  for (SegmentPostings& postings : prefix_postings_) {
    // Expansions already past the document cannot contain it, so they are skipped without seeking.
    if (postings.doc() > current) continue;
    if (postings.seek(current) != current) continue;
    postings.positions_with_offset(prefix_shift_, prefix_positions_);
    // For example, two expansions meeting the phrase at 2 and 1 positions give phrase_freq_ 3.
    sum += intersection_count(positions, prefix_positions_);
  }
  phrase_freq_ = sum;
  return sum > 0;
}

DocId PhrasePrefixScorer::advance() {
  for (;;) {
    DocId doc;
    if (auto* single = std::get_if<SingleTerm>(&phrase_part_)) {
      single->term_positions_cache.clear();
      doc = single->postings.advance();
    } else {
      doc = std::get<PhraseScorer>(phrase_part_).advance();
    }
    if (doc == DOC_ID_END) return DOC_ID_END;
    if (matches_prefix()) return doc;
  }
}

DocId PhrasePrefixScorer::seek(DocId target) {
  DocId doc;
  if (auto* single = std::get_if<SingleTerm>(&phrase_part_)) {
    single->term_positions_cache.clear();
    doc = single->postings.seek(target);
  } else {
    doc = std::get<PhraseScorer>(phrase_part_).seek(target);
  }
  if (doc == DOC_ID_END) return DOC_ID_END;
  if (matches_prefix()) return doc;
  return advance();
}

Score PhrasePrefixScorer::score() {
  if (const auto* single = std::get_if<SingleTerm>(&phrase_part_)) {
    // For a single exact term, the score is 1 or 0 depending on cached positions, with no BM25
    // involved.
    return single->term_positions_cache.empty() ? 0.0f : 1.0f;
  }
  return std::get<PhraseScorer>(phrase_part_).score();
}

}  // namespace sarvik
