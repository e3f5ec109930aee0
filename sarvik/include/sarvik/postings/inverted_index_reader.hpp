#pragma once
// `InvertedIndexReader`: one field of one segment: its term dictionary joined
// with its postings and positions sub-files.

#include <cstdint>
#include <optional>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/postings/block_segment_postings.hpp"
#include "sarvik/postings/segment_postings.hpp"
#include "sarvik/schema/index_record_option.hpp"
#include "sarvik/termdict/term_dictionary.hpp"
#include "sarvik/termdict/term_info.hpp"

namespace sarvik {

/// Immutable; shared between threads. Cursors it opens share its bytes and
/// may outlive it.
class InvertedIndexReader {
 public:
  /// Splits the token count (first 8 bytes, u64 LE) off the postings sub-file;
  /// fewer than 8 bytes is unexpected end of input, "failed to fill whole buffer".
  [[nodiscard]] static common::IoResult<InvertedIndexReader> open(TermDictionary terms,
                                                                  const common::FileSlice& postings,
                                                                  const common::FileSlice& positions,
                                                                  IndexRecordOption record_option);
  /// A field without postings: no terms, no bytes, 0 tokens.
  [[nodiscard]] static InvertedIndexReader empty(IndexRecordOption record_option);

  [[nodiscard]] const TermDictionary& terms() const { return terms_; }
  [[nodiscard]] std::uint64_t total_num_tokens() const { return total_num_tokens_; }
  [[nodiscard]] IndexRecordOption record_option() const { return record_option_; }

  /// The block cursor of a term. A range outside the field's postings is invalid data.
  [[nodiscard]] common::IoResult<BlockSegmentPostings> read_block_postings_from_terminfo(
      const TermInfo& term_info, IndexRecordOption requested_option) const;
  /// The document cursor of a term with the lower of the requested and the
  /// field's option; positions are opened with "position".
  [[nodiscard]] common::IoResult<SegmentPostings> read_postings_from_terminfo(
      const TermInfo& term_info, IndexRecordOption requested_option) const;
  /// The cursor of a term given by its dictionary key; none when absent.
  [[nodiscard]] common::IoResult<std::optional<SegmentPostings>> read_postings(
      common::ByteSpan term, IndexRecordOption requested_option) const;

 private:
  InvertedIndexReader(TermDictionary terms, common::FileSlice postings, common::FileSlice positions,
                      IndexRecordOption record_option, std::uint64_t total_num_tokens)
      : terms_(std::move(terms)),
        postings_(std::move(postings)),
        positions_(std::move(positions)),
        record_option_(record_option),
        total_num_tokens_(total_num_tokens) {}

  TermDictionary terms_;
  common::FileSlice postings_;
  common::FileSlice positions_;
  IndexRecordOption record_option_;
  std::uint64_t total_num_tokens_;
};

}  // namespace sarvik
