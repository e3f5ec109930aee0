#pragma once
// `TermScorer`: a term's postings in one segment, each document scored with
// BM25 from its term frequency and field-norm id. Exposes the block data
// block-max WAND prunes with.

#include <cstdint>

#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/postings/bm25_weight.hpp"
#include "sarvik/postings/segment_postings.hpp"
#include "sarvik/query/docset.hpp"

namespace sarvik {

class TermScorer final : public Scorer {
 public:
  /// `similarity` already carries the scorer's boost. `segment_average` is
  /// the field's average length in this segment (tokens / documents), which
  /// the postings' block bounds were written with; by default the
  /// similarity's own (a search of this segment alone).
  TermScorer(SegmentPostings postings, FieldNormReader fieldnorm_reader, Bm25Weight similarity)
      : TermScorer(std::move(postings), std::move(fieldnorm_reader), similarity, similarity.average_fieldnorm()) {}
  TermScorer(SegmentPostings postings, FieldNormReader fieldnorm_reader, Bm25Weight similarity,
             float segment_average)
      : postings_(std::move(postings)),
        fieldnorm_reader_(std::move(fieldnorm_reader)),
        similarity_(std::move(similarity)),
        segment_average_(segment_average) {}

  DocId advance() override { return postings_.advance(); }
  DocId seek(DocId target) override { return postings_.seek(target); }
  [[nodiscard]] DocId doc() const override { return postings_.doc(); }
  /// The term's document count in the segment (deleted ones included).
  [[nodiscard]] std::uint32_t size_hint() const override { return postings_.size_hint(); }
  Score score() override { return similarity_.score(fieldnorm_id(), term_freq()); }

  [[nodiscard]] std::uint32_t term_freq() const { return postings_.term_frequency(); }
  [[nodiscard]] std::uint8_t fieldnorm_id() const { return fieldnorm_reader_.norm_id(doc()); }
  [[nodiscard]] const Bm25Weight& similarity() const { return similarity_; }
  [[nodiscard]] Score max_score() const { return similarity_.score_ceiling(); }
  [[nodiscard]] Explanation explain() const { return similarity_.explain(fieldnorm_id(), term_freq()); }
  /// Whether the postings give real term frequencies.
  [[nodiscard]] bool reads_freqs() const {
    return postings_.block_cursor().freq_read_mode() == FreqReadMode::ReadFreq;
  }

  /// An upper bound of the scores of the skip reader's block.
  [[nodiscard]] Score block_max_score() {
    return postings_.block_cursor().block_max_score(fieldnorm_reader_, similarity_, segment_average_);
  }
  /// The skip reader's block's last document (`DOC_ID_END` on the tail).
  [[nodiscard]] DocId last_doc_in_block() const { return postings_.block_cursor().block_last_doc(); }
  /// Moves the skip reader to the first block ending at or after `target`
  /// without decoding; the current document does not change.
  void shallow_seek(DocId target) { postings_.block_cursor().skip_to_block(target); }

 private:
  SegmentPostings postings_;
  FieldNormReader fieldnorm_reader_;
  Bm25Weight similarity_;
  float segment_average_;
};

}  // namespace sarvik
