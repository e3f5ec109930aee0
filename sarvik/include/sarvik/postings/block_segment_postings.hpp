#pragma once
// Block cursors over one term's postings (layout in serializer.hpp): the skip
// reader, which walks the skip entries, and `BlockSegmentPostings`, which
// decodes one 128-document block at a time.

#include <array>
#include <cstdint>
#include <optional>

#include "sarvik/bitpacker/block_packer.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/core/doc_address.hpp"
#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/postings/bm25_weight.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/schema/index_record_option.hpp"

namespace sarvik {

/// What the skip reader knows of its current block.
struct BlockInfo {
  /// A full, bit-packed block (false: the tail of `tail_num_docs` documents).
  bool bit_packed = false;
  std::uint8_t doc_num_bits = 0;
  /// Deltas minus one and frequencies minus one.
  bool strict_delta_encoded = false;
  std::uint8_t tf_num_bits = 0;
  std::uint32_t tf_sum = 0;
  std::uint8_t block_wand_fieldnorm_id = 0;
  /// 255 on file reads as 2^32 - 1.
  std::uint32_t block_wand_term_freq = 0;
  std::uint32_t tail_num_docs = 0;
};

/// Walks the skip entries of a term: block by block, the last document, the
/// byte offset of the block's data and the number of positions before it.
class SkipReader {
 public:
  /// `skip_data` holds at least doc_freq div 128 entries of the layout of
  /// `skip_option` (checked by the cursor's opening).
  SkipReader(common::OwnedBytes skip_data, std::uint32_t doc_freq, IndexRecordOption skip_option);

  /// Bytes of one entry in the layout of `option`: 5, 8 or 12.
  [[nodiscard]] static std::size_t entry_len(IndexRecordOption option);

  /// The current block's last document; `DOC_ID_END` on the tail.
  [[nodiscard]] DocId block_last_doc() const { return last_doc_in_block_; }
  [[nodiscard]] DocId last_doc_in_previous_block() const { return last_doc_in_previous_block_; }
  [[nodiscard]] std::uint64_t byte_offset() const { return byte_offset_; }
  [[nodiscard]] std::uint64_t position_offset() const { return position_offset_; }
  [[nodiscard]] const BlockInfo& block_info() const { return block_info_; }

  /// Moves to the next block (the tail after the full blocks, then past the end).
  void advance_block();
  /// Advances while the block's last document is below `target`; whether it moved.
  bool seek_block(DocId target);

 private:
  void read_block_info();

  common::OwnedBytes skip_data_;
  IndexRecordOption skip_option_;
  DocId last_doc_in_block_;
  DocId last_doc_in_previous_block_ = 0;
  std::uint64_t byte_offset_ = 0;
  std::uint32_t remaining_docs_;
  std::uint64_t position_offset_ = 0;
  BlockInfo block_info_;
};

/// Whether a cursor decodes term frequencies.
enum class FreqReadMode : std::uint8_t {
  /// The postings hold none.
  NoFreq,
  /// They hold them, but the opener asked for documents only.
  SkipFreq,
  ReadFreq,
};

/// A cursor over one term's postings, one block at a time: full 128-document
/// blocks, then the tail, then nothing. One thread; copies are independent.
class BlockSegmentPostings {
 public:
  /// Opens a term of `doc_freq` documents over its postings bytes. The whole
  /// layout is checked here (skip entries present and well formed, packed
  /// blocks inside the bytes, a tail of whole VInts), so later moves never
  /// read outside the bytes; damage is invalid data (or the VInt reader's
  /// "Reach end of buffer while reading VInt").
  [[nodiscard]] static common::IoResult<BlockSegmentPostings> open(std::uint32_t doc_freq,
                                                                   const common::FileSlice& data,
                                                                   IndexRecordOption record_option,
                                                                   IndexRecordOption requested_option);
  /// `open` over bytes already read.
  [[nodiscard]] static common::IoResult<BlockSegmentPostings> open_bytes(std::uint32_t doc_freq,
                                                                         common::OwnedBytes bytes,
                                                                         IndexRecordOption record_option,
                                                                         IndexRecordOption requested_option);
  /// A cursor without documents.
  [[nodiscard]] static BlockSegmentPostings empty();

  /// The current block's documents (at most 128; none once exhausted).
  [[nodiscard]] std::span<const DocId> block_docs() const { return {doc_buffer_.data(), doc_len_}; }
  /// The current block's frequencies (all 1 when they are not read).
  [[nodiscard]] std::span<const std::uint32_t> block_freqs() const { return {freq_buffer_.data(), freq_len_}; }
  /// Full buffers (128 entries), padded with `DOC_ID_END`, for searches.
  [[nodiscard]] const std::array<DocId, POSTINGS_BLOCK_LEN>& full_doc_buffer() const { return doc_buffer_; }
  [[nodiscard]] DocId doc(std::size_t idx) const { return doc_buffer_[idx]; }
  [[nodiscard]] std::uint32_t freq(std::size_t idx) const { return freq_buffer_[idx]; }
  [[nodiscard]] std::size_t block_len() const { return doc_len_; }

  [[nodiscard]] std::uint32_t doc_freq() const { return doc_freq_; }
  [[nodiscard]] FreqReadMode freq_read_mode() const { return freq_read_mode_; }
  /// The skip reader's current block's last document.
  [[nodiscard]] DocId block_last_doc() const { return skip_reader_.block_last_doc(); }
  /// Positions of the term before the current block.
  [[nodiscard]] std::uint64_t block_position_offset() const { return skip_reader_.position_offset(); }
  [[nodiscard]] const SkipReader& skip_reader() const { return skip_reader_; }
  [[nodiscard]] bool block_is_loaded() const { return block_loaded_; }

  /// Decodes the current block unless it is loaded.
  void load_block();
  /// Moves to the next block and decodes it.
  void next_block();
  /// Moves to the first block whose last document is at least `target`
  /// without decoding it.
  void seek_block(DocId target);
  /// `seek_block` under the name block-max WAND uses: the current document
  /// and buffers stay as they are until the block is loaded.
  void skip_to_block(DocId target) { seek_block(target); }

  /// An upper bound of the BM25 scores of the current block. A full block:
  /// from its skip entry's block-max pair, `Bm25Weight::block_bound` with
  /// the segment's average length `segment_average` (tokens / documents of
  /// the field in the segment); with a constant `fieldnorm_reader` (a field
  /// without norms) the score of id 0 and the pair's frequency, the highest
  /// of the block; score(0, 1) when the postings read no frequencies; the
  /// weight's ceiling when the entry holds no pair. The loaded tail: the best
  /// score of its documents; the tail not yet loaded: the weight's ceiling.
  [[nodiscard]] float block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& bm25_weight,
                                      float segment_average);
  /// The same for a search of this segment alone (its average is the weight's).
  [[nodiscard]] float block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& bm25_weight);

 private:
  BlockSegmentPostings(std::uint32_t doc_freq, common::OwnedBytes data, SkipReader skip_reader,
                       FreqReadMode mode);

  std::array<DocId, POSTINGS_BLOCK_LEN> doc_buffer_;
  std::size_t doc_len_ = 0;
  std::array<std::uint32_t, POSTINGS_BLOCK_LEN> freq_buffer_;
  std::size_t freq_len_ = 0;
  FreqReadMode freq_read_mode_;
  std::optional<float> block_max_score_cache_;
  std::uint32_t doc_freq_;
  common::OwnedBytes data_;
  SkipReader skip_reader_;
  bool block_loaded_ = false;
  bitpacker::BlockPacker packer_;
};

}  // namespace sarvik
