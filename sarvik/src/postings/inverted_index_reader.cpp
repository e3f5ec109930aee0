/*
 * Opens a field's inverted index and turns terms into postings cursors. The postings file starts
 * with an 8-byte little-endian value that the reader keeps. The rest is sliced by each term's
 * postings range, and the positions file by its positions range. read_postings looks the term up
 * in the dictionary, then read_postings_from_terminfo opens its block postings and, when the
 * combined option asks for positions, its PositionReader.
 */
#include "sarvik/postings/inverted_index_reader.hpp"

#include <algorithm>

#include "sarvik/common/endian.hpp"

namespace sarvik {

common::IoResult<InvertedIndexReader> InvertedIndexReader::open(TermDictionary terms,
                                                                 const common::FileSlice& postings,
                                                                 const common::FileSlice& positions,
                                                                 IndexRecordOption record_option) {
  // Shorter data cannot hold the 8-byte header, so it reports an unexpected end of file.
  if (postings.len() < 8) return std::unexpected(common::IoError::unexpected_eof());
  auto [head, rest] = postings.split(8);
  auto bytes = head.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  // Term ranges are read against rest, so they count from the byte after this header.
  const auto total = common::load_le<std::uint64_t>(bytes->data());
  return InvertedIndexReader(std::move(terms), std::move(rest), positions, record_option, total);
}

InvertedIndexReader InvertedIndexReader::empty(IndexRecordOption record_option) {
  return InvertedIndexReader(TermDictionary::empty(), common::FileSlice::empty(), common::FileSlice::empty(),
                             record_option, 0);
}

common::IoResult<BlockSegmentPostings> InvertedIndexReader::read_block_postings_from_terminfo(
    const TermInfo& term_info, IndexRecordOption requested_option) const {
  // The range is checked before slicing, which rejects reversed ranges and ranges past the
  // postings.
  if (term_info.postings_range.start > term_info.postings_range.end ||
      term_info.postings_range.end > postings_.len()) {
    return std::unexpected(common::IoError::invalid_data("term postings range outside the field's postings"));
  }
  auto bytes = postings_.read_bytes_slice(term_info.postings_range);
  if (!bytes) return std::unexpected(bytes.error());
  // The field's record option is passed along, and open_bytes may downgrade it to Basic for a term
  // whose skip entries are Basic-sized.
  return BlockSegmentPostings::open_bytes(term_info.doc_freq, std::move(*bytes), record_option_, requested_option);
}

common::IoResult<SegmentPostings> InvertedIndexReader::read_postings_from_terminfo(
    const TermInfo& term_info, IndexRecordOption requested_option) const {
  // std::min picks the lower of the requested option and the one the field was written with.
  // Positions are opened only when that result is WithFreqsAndPositions.
  const IndexRecordOption option = std::min(requested_option, record_option_);
  auto block_cursor = read_block_postings_from_terminfo(term_info, option);
  if (!block_cursor) return std::unexpected(block_cursor.error());
  std::optional<PositionReader> position_reader;
  if (option == IndexRecordOption::WithFreqsAndPositions) {
    const auto& range = term_info.positions_range;
    // This applies the same bounds check to the positions range before slicing it.
    if (range.start > range.end || range.end > positions_.len()) {
      return std::unexpected(common::IoError::invalid_data("term positions range outside the field's positions"));
    }
    auto bytes = positions_.read_bytes_slice(range);
    if (!bytes) return std::unexpected(bytes.error());
    auto reader = PositionReader::open(std::move(*bytes));
    if (!reader) return std::unexpected(reader.error());
    position_reader = std::move(*reader);
  }
  return SegmentPostings(std::move(*block_cursor), std::move(position_reader));
}

common::IoResult<std::optional<SegmentPostings>> InvertedIndexReader::read_postings(
    common::ByteSpan term, IndexRecordOption requested_option) const {
  auto info = terms_.get(term);
  if (!info) return std::unexpected(info.error());
  // A term that is not in the dictionary gives an empty result rather than an error.
  if (!*info) return std::optional<SegmentPostings>{};
  auto postings = read_postings_from_terminfo(**info, requested_option);
  if (!postings) return std::unexpected(postings.error());
  return std::optional<SegmentPostings>(std::move(*postings));
}

}  // namespace sarvik
