#pragma once
// `PhraseScorer`: the documents holding every term of a phrase at positions
// that line up (within a slop), scored by BM25 of the phrase frequency; and
// the position intersections it runs.

#include <cstdint>
#include <optional>
#include <vector>

#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/postings/bm25_weight.hpp"
#include "sarvik/postings/segment_postings.hpp"
#include "sarvik/query/docset.hpp"

namespace sarvik {

/// A term's postings whose positions are read shifted by `offset`.
class PostingsWithOffset final : public DocSet {
 public:
  PostingsWithOffset(SegmentPostings postings, std::uint32_t offset)
      : postings_(std::move(postings)), offset_(offset) {}

  DocId advance() override { return postings_.advance(); }
  DocId seek(DocId target) override { return postings_.seek(target); }
  [[nodiscard]] DocId doc() const override { return postings_.doc(); }
  [[nodiscard]] std::uint32_t size_hint() const override { return postings_.size_hint(); }
  /// The current document's positions plus the offset.
  void positions(std::vector<std::uint32_t>& output) { postings_.positions_with_offset(offset_, output); }

 private:
  SegmentPostings postings_;
  std::uint32_t offset_;
};

/// The number of pairs (accumulated position, term position) within `slop`
/// once the carried slops are added. With `rewrite`, `acc` and `acc_slops`
/// become the merged positions of the matches with their carried slops
/// (kept in 8 bits, so slops of 256 or more wrap), and the outputs are left
/// empty for reuse.
std::uint32_t intersection_count_with_carrying_slop(std::vector<std::uint32_t>& acc,
                                                    std::vector<std::uint8_t>& acc_slops,
                                                    const std::vector<std::uint32_t>& term, std::uint32_t slop,
                                                    bool rewrite, std::vector<std::uint32_t>& out,
                                                    std::vector<std::uint8_t>& out_slops);

class PhraseScorer final : public Scorer {
 public:
  /// Positioned on its first match. `postings` pairs each term's phrase
  /// offset with its postings (opened with positions); `offset` is added to
  /// the largest phrase offset when shifting positions.
  PhraseScorer(std::vector<std::pair<std::size_t, SegmentPostings>> postings, std::optional<Bm25Weight> bm25_weight,
               FieldNormReader field_norms, std::uint32_t slop, std::size_t offset);

  DocId advance() override;
  DocId seek(DocId target) override;
  [[nodiscard]] DocId doc() const override { return members_.front().doc(); }
  [[nodiscard]] std::uint32_t size_hint() const override { return members_.front().size_hint(); }
  Score score() override;

  /// Whether the current document (which holds every term) holds the phrase;
  /// sets `phrase_freq` when scoring.
  bool phrase_match();
  [[nodiscard]] std::uint32_t phrase_freq() const { return phrase_freq_; }
  [[nodiscard]] std::vector<std::uint32_t>& acc_positions() { return acc_positions_; }
  [[nodiscard]] std::vector<std::uint32_t>& term_positions() { return term_positions_; }
  [[nodiscard]] const std::optional<Bm25Weight>& bm25_weight() const { return bm25_weight_; }

 private:
  // Moves every member to the first document all of them hold.
  DocId align();
  // The phrase frequency (scoring) or whether there is one match (not).
  std::uint32_t compute_phrase_match();

  std::vector<PostingsWithOffset> members_;  // rarest first
  std::vector<PostingsWithOffset*> aligned_;  // scratch of `align`
  std::vector<std::uint32_t> acc_positions_;
  std::vector<std::uint32_t> term_positions_;
  std::vector<std::uint8_t> acc_slops_;
  std::vector<std::uint8_t> new_slops_;
  std::vector<std::uint32_t> new_positions_;
  std::uint32_t phrase_freq_ = 0;
  FieldNormReader field_norms_;
  std::optional<Bm25Weight> bm25_weight_;
  std::uint32_t slop_;
};

}  // namespace sarvik
