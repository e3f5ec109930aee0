/*
 * Decodes one term's postings list one block at a time. When the term has at least
 * POSTINGS_BLOCK_LEN documents, the bytes start with a VInt length and a skip section holding one
 * fixed-size entry per full block. The bit-packed full blocks follow, each with doc deltas and
 * then frequencies, and last comes a VInt tail of the remaining docs and, optionally, their
 * frequencies. SkipReader walks the entries and tracks where the current block starts.
 * BlockSegmentPostings checks the whole layout in open_bytes and decodes the current block on
 * load_block. The block-max score is cached until the block changes.
 */
#include "sarvik/postings/block_segment_postings.hpp"

#include <algorithm>
#include <limits>

#include "sarvik/common/endian.hpp"
#include "sarvik/common/vint.hpp"

namespace sarvik {

namespace {

// Bits 0-5 of the width byte of a skip entry.
constexpr std::uint8_t kDocNumBitsMask = 0x3F;

// Reads `count` VInts into `out` (filled first with `fill`): running sums
// from `offset` when `sorted`, else the values. The bytes consumed, or the
// error of a value cut short.
common::IoResult<std::size_t> uncompress_vints(common::ByteSpan data, bool sorted, std::uint32_t offset,
                                               std::size_t count, std::uint32_t fill, std::uint32_t* out) {
  // The whole block is filled first, so entries past count read as fill. For doc buffers that fill
  // is DOC_ID_END.
  std::fill_n(out, POSTINGS_BLOCK_LEN, fill);
  common::ByteSpan cursor = data;
  std::uint32_t acc = offset;
  for (std::size_t i = 0; i < count; ++i) {
    auto value = common::try_read_u32_vint(cursor);
    if (!value) return std::unexpected(value.error());
    if (sorted) {
      // With sorted set, the values are gaps added onto offset. For example, offset 10 and values
      // 3, 5 give 13, 18.
      acc += *value;
      out[i] = acc;
    } else {
      out[i] = *value;
    }
  }
  return data.size() - cursor.size();
}

common::IoError corrupt(const char* what) { return common::IoError::invalid_data(what); }

}  // namespace

// ---------------------------------------------------------------- skip reader

SkipReader::SkipReader(common::OwnedBytes skip_data, std::uint32_t doc_freq, IndexRecordOption skip_option)
    : skip_data_(std::move(skip_data)),
      skip_option_(skip_option),
      last_doc_in_block_(doc_freq >= POSTINGS_BLOCK_LEN ? 0 : DOC_ID_END),
      remaining_docs_(doc_freq) {
  // This value survives only when there is no full block and the whole list is the tail. Otherwise
  // read_block_info replaces block_info_ with the first entry.
  block_info_.tail_num_docs = doc_freq;
  if (doc_freq >= POSTINGS_BLOCK_LEN) read_block_info();
}

// Every entry has a 4-byte last doc id and a doc-width byte. WithFreqs adds a frequency width, a
// field-norm id and a term-frequency byte. WithFreqsAndPositions also adds a 4-byte tf_sum before
// those last two bytes.
std::size_t SkipReader::entry_len(IndexRecordOption option) {
  switch (option) {
    case IndexRecordOption::Basic:
      return 5;
    case IndexRecordOption::WithFreqs:
      return 8;
    case IndexRecordOption::WithFreqsAndPositions:
      return 12;
  }
  // This covers option values outside the three named cases.
  return 5;
}

void SkipReader::read_block_info() {
  const std::size_t len = entry_len(skip_option_);
  if (skip_data_.len() < len) {
    // The opening checked that every full block has its entry.
    last_doc_in_block_ = DOC_ID_END;
    block_info_ = BlockInfo{};
    remaining_docs_ = 0;
    return;
  }
  const std::uint8_t* e = skip_data_.data();
  BlockInfo info;
  info.bit_packed = true;
  last_doc_in_block_ = common::load_le<std::uint32_t>(e);
  info.doc_num_bits = e[4] & kDocNumBitsMask;
  info.strict_delta_encoded = (e[4] & kStrictDeltaFlag) != 0;
  switch (skip_option_) {
    case IndexRecordOption::Basic:
      break;
    case IndexRecordOption::WithFreqs:
      info.tf_num_bits = e[5];
      info.block_wand_fieldnorm_id = e[6];
      info.block_wand_term_freq = e[7];
      break;
    case IndexRecordOption::WithFreqsAndPositions:
      info.tf_num_bits = e[5];
      info.tf_sum = common::load_le<std::uint32_t>(e + 6);
      info.block_wand_fieldnorm_id = e[10];
      info.block_wand_term_freq = e[11];
      break;
  }
  // A stored 255 is widened to the largest u32, so the bound built from it is at least as large as
  // that for any bigger frequency.
  if (info.block_wand_term_freq == 255) info.block_wand_term_freq = std::numeric_limits<std::uint32_t>::max();
  block_info_ = info;
  // Consuming the entry leaves the next entry at the front for the next call.
  skip_data_.advance(len);
}

void SkipReader::advance_block() {
  if (block_info_.bit_packed) {
    // A full block moves the byte offset past both its packed docs and its packed frequencies, and
    // moves the position offset past its tf_sum positions.
    remaining_docs_ -= POSTINGS_BLOCK_LEN;
    byte_offset_ += bitpacker::packed_block_len(block_info_.doc_num_bits) +
                    bitpacker::packed_block_len(block_info_.tf_num_bits);
    position_offset_ += block_info_.tf_sum;
  } else {
    remaining_docs_ = 0;
    // Moving past the tail sets the byte offset to the u64 maximum, which marks it as lying past
    // the data.
    byte_offset_ = std::numeric_limits<std::uint64_t>::max();
  }
  last_doc_in_previous_block_ = last_doc_in_block_;
  // For example, with doc_freq = 2·POSTINGS_BLOCK_LEN + 5, two advances leave 5 remaining docs.
  // That turns the current block into a tail of 5 docs, starting at the byte just after the last
  // packed block.
  if (remaining_docs_ >= POSTINGS_BLOCK_LEN) {
    read_block_info();
  } else {
    last_doc_in_block_ = DOC_ID_END;
    block_info_ = BlockInfo{};
    block_info_.tail_num_docs = remaining_docs_;
  }
}

// Moves forward to the first block whose last doc is at or past target, and reports whether any
// move happened so the caller can drop its loaded block.
bool SkipReader::seek_block(DocId target) {
  bool moved = false;
  // The tail ends the walk whatever the target.
  while (last_doc_in_block_ < target && block_info_.bit_packed) {
    advance_block();
    moved = true;
  }
  return moved;
}

// ---------------------------------------------------------------- block cursor

BlockSegmentPostings::BlockSegmentPostings(std::uint32_t doc_freq, common::OwnedBytes data, SkipReader skip_reader,
                                           FreqReadMode mode)
    : freq_read_mode_(mode), doc_freq_(doc_freq), data_(std::move(data)), skip_reader_(std::move(skip_reader)) {
  // Unloaded doc slots read as DOC_ID_END. Frequencies stay at 1 when they are skipped or absent.
  doc_buffer_.fill(DOC_ID_END);
  freq_buffer_.fill(1);
}

BlockSegmentPostings BlockSegmentPostings::empty() {
  BlockSegmentPostings cursor(0, common::OwnedBytes::empty(),
                              SkipReader(common::OwnedBytes::empty(), 0, IndexRecordOption::Basic),
                              FreqReadMode::NoFreq);
  // Marked as loaded so load_block never tries to decode from its empty data; its tail holds 0
  // docs.
  cursor.block_loaded_ = true;
  return cursor;
}

common::IoResult<BlockSegmentPostings> BlockSegmentPostings::open(std::uint32_t doc_freq,
                                                                  const common::FileSlice& data,
                                                                  IndexRecordOption record_option,
                                                                  IndexRecordOption requested_option) {
  auto bytes = data.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  return open_bytes(doc_freq, std::move(*bytes), record_option, requested_option);
}

common::IoResult<BlockSegmentPostings> BlockSegmentPostings::open_bytes(std::uint32_t doc_freq,
                                                                        common::OwnedBytes bytes,
                                                                        IndexRecordOption record_option,
                                                                        IndexRecordOption requested_option) {
  // Split off the skip section.
  common::OwnedBytes skip_data;
  // With fewer docs than a full block there is no skip section, and every byte is postings.
  common::OwnedBytes postings = bytes;
  if (doc_freq >= POSTINGS_BLOCK_LEN) {
    common::ByteSpan cursor = bytes.as_slice();
    auto skip_len = common::VInt::deserialize_u64(cursor);
    if (!skip_len) return std::unexpected(skip_len.error());
    // head is the byte length of the VInt skip length.
    const std::size_t head = bytes.len() - cursor.size();
    if (*skip_len > cursor.size()) return std::unexpected(corrupt("skip data past the end of the postings"));
    const auto skip_end = head + static_cast<std::size_t>(*skip_len);
    skip_data = bytes.slice({head, skip_end});
    postings = bytes.slice({skip_end, bytes.len()});
  }
  // A term written without frequencies in a field with them (a JSON non-text
  // term) has 5-byte skip entries.
  const std::size_t num_blocks = doc_freq / POSTINGS_BLOCK_LEN;
  // For example, 3 full blocks with 15 skip bytes is under 24, so the entries are read as 5-byte
  // Basic entries. The nonzero test leaves lists with no full block alone.
  if (skip_data.len() > 0 && skip_data.len() < num_blocks * 8) record_option = IndexRecordOption::Basic;

  // SkipFreq means frequencies are stored but not wanted. advance_block still steps over their
  // packed bytes, but load_block never decodes them.
  FreqReadMode mode = FreqReadMode::ReadFreq;
  if (record_option == IndexRecordOption::Basic) {
    mode = FreqReadMode::NoFreq;
  } else if (requested_option == IndexRecordOption::Basic) {
    mode = FreqReadMode::SkipFreq;
  }

  // Check the whole layout once, so that moves never leave the bytes.
  const std::size_t entry = SkipReader::entry_len(record_option);
  if (skip_data.len() < num_blocks * entry) return std::unexpected(corrupt("skip entries cut short"));
  std::size_t offset = 0;
  // This sums each block's packed length the same way advance_block does. Widths above 32 and
  // blocks that run past the data are rejected, so load_block's reads stay inside data_.
  for (std::size_t b = 0; b < num_blocks; ++b) {
    const std::uint8_t* e = skip_data.data() + b * entry;
    const std::uint8_t doc_bits = e[4] & kDocNumBitsMask;
    const std::uint8_t tf_bits = record_option == IndexRecordOption::Basic ? 0 : e[5];
    if (doc_bits > 32 || tf_bits > 32) return std::unexpected(corrupt("postings block bit width above 32"));
    offset += bitpacker::packed_block_len(doc_bits) + bitpacker::packed_block_len(tf_bits);
    if (offset > postings.len()) return std::unexpected(corrupt("packed postings blocks past the end of the data"));
  }
  // The tail is decoded once into scratch only to prove it is complete. Frequencies are checked
  // only when they will be read and bytes remain after the docs.
  const std::size_t tail = doc_freq % POSTINGS_BLOCK_LEN;
  if (tail > 0) {
    std::array<std::uint32_t, POSTINGS_BLOCK_LEN> scratch;
    const common::ByteSpan rest = postings.as_slice().subspan(offset);
    auto consumed = uncompress_vints(rest, false, 0, tail, 0, scratch.data());
    if (!consumed) return std::unexpected(consumed.error());
    if (mode == FreqReadMode::ReadFreq && *consumed < rest.size()) {
      auto freqs = uncompress_vints(rest.subspan(*consumed), false, 0, tail, 0, scratch.data());
      if (!freqs) return std::unexpected(freqs.error());
    }
  }

  BlockSegmentPostings cursor(doc_freq, std::move(postings), SkipReader(std::move(skip_data), doc_freq, record_option),
                              mode);
  // The first block is ready as soon as open returns.
  cursor.load_block();
  return cursor;
}

void BlockSegmentPostings::load_block() {
  if (block_loaded_) return;
  const BlockInfo& info = skip_reader_.block_info();
  const DocId previous = skip_reader_.last_doc_in_previous_block();
  if (info.bit_packed) {
    const std::uint8_t* in = data_.data() + skip_reader_.byte_offset();
    // In strictly delta-encoded blocks each stored frequency is one less than the real one, which
    // is why 1 is added below.
    if (info.strict_delta_encoded) {
      packer_.decompress_strictly_sorted(previous != 0 ? std::optional<std::uint32_t>(previous) : std::nullopt, in,
                                         doc_buffer_.data(), info.doc_num_bits);
    } else {
      packer_.decompress_sorted(previous, in, doc_buffer_.data(), info.doc_num_bits);
    }
    doc_len_ = POSTINGS_BLOCK_LEN;
    if (freq_read_mode_ == FreqReadMode::ReadFreq) {
      packer_.decompress(in + bitpacker::packed_block_len(info.doc_num_bits), freq_buffer_.data(), info.tf_num_bits);
      if (info.strict_delta_encoded) {
        for (auto& f : freq_buffer_) f += 1;
      }
      freq_len_ = POSTINGS_BLOCK_LEN;
    }
  } else {
    // The tail's doc ids are running sums from the last doc of the previous block. For example, a
    // previous doc of 100 and gaps 2, 3 give 102, 105. Decode errors are not acted on here,
    // because open_bytes already checked these bytes.
    const std::size_t count = info.tail_num_docs;
    doc_buffer_.fill(DOC_ID_END);
    doc_len_ = 0;
    if (count > 0) {
      // Checked when the cursor was opened.
      const common::ByteSpan rest = data_.as_slice().subspan(skip_reader_.byte_offset());
      auto consumed = uncompress_vints(rest, true, previous, count, DOC_ID_END, doc_buffer_.data());
      doc_len_ = count;
      if (consumed && freq_read_mode_ == FreqReadMode::ReadFreq && *consumed < rest.size()) {
        // freq_len_ is only set when the tail's frequencies decode.
        if (uncompress_vints(rest.subspan(*consumed), false, 0, count, DOC_ID_END, freq_buffer_.data())) {
          freq_len_ = count;
        }
      }
    }
  }
  block_loaded_ = true;
}

void BlockSegmentPostings::next_block() {
  // The cache is dropped and the next block is decoded at once.
  skip_reader_.advance_block();
  block_max_score_cache_.reset();
  block_loaded_ = false;
  load_block();
}

void BlockSegmentPostings::seek_block(DocId target) {
  // A seek that does not move keeps the loaded block and its cached score. A seek that moves
  // leaves decoding to a later load_block call.
  if (skip_reader_.seek_block(target)) {
    block_max_score_cache_.reset();
    block_loaded_ = false;
  }
}

float BlockSegmentPostings::block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& bm25_weight) {
  // Uses the weight's own average field length as the average the block pairs were written with.
  return block_max_score(fieldnorm_reader, bm25_weight, bm25_weight.average_fieldnorm());
}

float BlockSegmentPostings::block_max_score(const FieldNormReader& fieldnorm_reader, const Bm25Weight& bm25_weight,
                                            float segment_average) {
  // This holds for the current block only; next_block and a moving seek_block clear it.
  if (block_max_score_cache_) return *block_max_score_cache_;
  const BlockInfo& info = skip_reader_.block_info();
  float score = 0;
  if (info.bit_packed) {
    if (freq_read_mode_ != FreqReadMode::ReadFreq) {
      // Every frequency reads 1; id 0 is the shortest length there is.
      score = bm25_weight.score(0, 1);
    } else if (info.block_wand_term_freq == 0) {
      // No pair (a segment of no documents, or one written without field
      // norms by an older writer): nothing short of decoding bounds the block.
      score = bm25_weight.score_ceiling();
    } else if (fieldnorm_reader.is_constant()) {
      // Without field norms the pair holds the block's highest frequency.
      score = bm25_weight.score(0, info.block_wand_term_freq);
    } else {
      // block_bound rescales the stored (field-norm id, frequency) pair from the writer's average
      // to this search's average.
      score = bm25_weight.block_bound(info.block_wand_fieldnorm_id, info.block_wand_term_freq, segment_average);
    }
  } else if (!block_loaded_) {
    // An unloaded tail has no stored pair to use, so the ceiling is the only bound available.
    return bm25_weight.score_ceiling();
  } else {
    // A loaded tail gets its exact maximum from the decoded docs. Only slots that have both a doc
    // and a frequency are scored.
    const std::size_t n = std::min(doc_len_, freq_len_);
    for (std::size_t i = 0; i < n; ++i) {
      score = std::max(score, bm25_weight.score(fieldnorm_reader.norm_id(doc_buffer_[i]), freq_buffer_[i]));
    }
  }
  block_max_score_cache_ = score;
  return score;
}

}  // namespace sarvik
