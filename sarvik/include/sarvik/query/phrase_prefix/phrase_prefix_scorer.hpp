#pragma once
// `PhrasePrefixScorer`: the documents where a phrase's complete terms line up
// exactly and are followed, at the prefix's position, by one of the prefix's
// expansion terms.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "sarvik/query/phrase/phrase_scorer.hpp"

namespace sarvik {

class PhrasePrefixScorer final : public Scorer {
 public:
  /// Positioned on its first match. `phrase_postings` pairs each complete
  /// term's phrase offset with its postings (with positions; at least one, a
  /// broken caller contract otherwise); `prefix_postings` holds one postings
  /// (with positions) per expansion term, in dictionary order.
  PhrasePrefixScorer(std::vector<std::pair<std::size_t, SegmentPostings>> phrase_postings,
                     std::optional<Bm25Weight> bm25_weight, FieldNormReader field_norms,
                     std::vector<SegmentPostings> prefix_postings, std::size_t prefix_offset);

  DocId advance() override;
  DocId seek(DocId target) override;
  [[nodiscard]] DocId doc() const override;
  [[nodiscard]] std::uint32_t size_hint() const override;
  /// One complete term: 1.0 on a match (no BM25, no boost). Several: the
  /// exact phrase's own score; the expansions never change it.
  Score score() override;

  /// Whether an expansion follows the complete phrase in the current
  /// document; sets `phrase_freq` to the number of coinciding positions.
  bool matches_prefix();
  [[nodiscard]] std::uint32_t phrase_freq() const { return phrase_freq_; }

 private:
  // One complete term: its postings, read shifted onto the prefix position.
  struct SingleTerm {
    SegmentPostings postings;
    std::uint32_t term_offset_shift;
    std::vector<std::uint32_t> term_positions_cache;  // empty until needed per document
  };

  // The phrase part's positions of the current document (shifted onto the
  // prefix position); empty when there are none.
  const std::vector<std::uint32_t>& phrase_positions();

  std::variant<SingleTerm, PhraseScorer> phrase_part_;
  std::vector<SegmentPostings> prefix_postings_;
  std::vector<std::uint32_t> prefix_positions_;  // scratch for one expansion's positions
  std::uint32_t prefix_shift_ = 0;
  std::uint32_t phrase_freq_ = 0;
};

}  // namespace sarvik
