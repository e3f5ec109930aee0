/*
 * Writes a field's terms to the terms, postings and positions outputs.
 * InvertedIndexSerializer::new_field opens a FieldSerializer. That serializer needs new_term, then
 * write_doc for each document in ascending order, then close_term for every term, and finally
 * close. PostingsSerializer buffers doc ids and frequencies and bit-packs each full block, adding
 * a skip entry for it; the documents left over are written as VInts when the term closes.
 * FieldSerializer records each term's byte ranges in a TermInfo and passes the key and the info to
 * the term dictionary builder.
 */
#include "sarvik/postings/serializer.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "sarvik/common/endian.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/common/vint.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"

namespace sarvik {

IndexRecordOption field_record_option(const FieldEntry& entry) {
  const FieldType& type = entry.field_type();
  // Only text and JSON fields can record frequencies or positions. Every other kind, and a text or
  // JSON field without indexing options, is Basic.
  if (type.kind() != FieldType::Kind::Str && type.kind() != FieldType::Kind::JsonObject) {
    return IndexRecordOption::Basic;
  }
  const TextFieldIndexing* indexing = type.get_index_record_options();
  return indexing != nullptr ? indexing->record : IndexRecordOption::Basic;
}

// ---------------------------------------------------------------- postings

PostingsSerializer::PostingsSerializer(common::Write* output, std::uint64_t total_num_tokens,
                                       IndexRecordOption mode, std::optional<FieldNormReader> fieldnorm_reader)
    : output_(output), mode_(mode), fieldnorm_reader_(std::move(fieldnorm_reader)) {
  if (fieldnorm_reader_) {
    // Example: 300 tokens over 100 documents give an average fieldnorm of 3.
    average_fieldnorm_ =
        static_cast<float>(total_num_tokens) / static_cast<float>(fieldnorm_reader_->doc_count());
  }
}

void PostingsSerializer::new_term(std::uint32_t term_doc_freq, bool record_term_freq) {
  // Per-term block state is reset, so a term never continues the previous term's doc deltas.
  block_len_ = 0;
  last_doc_encoded_ = 0;
  bm25_weight_.reset();
  // Frequencies are written only when the recorder has them and the field's mode is not Basic.
  term_has_freq_ = record_term_freq && mode_ != IndexRecordOption::Basic;
  // Without this weight, a field that has fieldnorms gets {0, 0} as every block's maximum.
  if (term_has_freq_ && fieldnorm_reader_ && fieldnorm_reader_->doc_count() != 0) {
    bm25_weight_ = Bm25Weight::for_one_term(term_doc_freq, fieldnorm_reader_->doc_count(), average_fieldnorm_);
  }
}

void PostingsSerializer::write_doc(DocId doc, std::uint32_t term_freq) {
  block_docs_[block_len_] = doc;
  block_freqs_[block_len_] = term_freq;
  ++block_len_;
  // A block is packed as soon as POSTINGS_BLOCK_LEN docs are buffered; a partial block waits for
  // close_term.
  if (block_len_ == POSTINGS_BLOCK_LEN) write_full_block();
}

std::pair<std::uint8_t, std::uint8_t> PostingsSerializer::block_max_pair() const {
  // Called only from write_full_block, so every slot of the block arrays holds a real document.
  if (!fieldnorm_reader_) {
    // Every document has the same length: the highest frequency scores best.
    const std::uint32_t max_tf = *std::max_element(block_freqs_.begin(), block_freqs_.end());
    // The frequency is capped at 255 to fit in one byte.
    return {0, static_cast<std::uint8_t>(std::min<std::uint32_t>(max_tf, 255))};
  }
  if (!bm25_weight_) return {0, 0};
  std::uint8_t best_id = 0;
  std::uint32_t best_tf = 0;
  float best_factor = 0;
  bool have = false;
  for (std::size_t i = 0; i < POSTINGS_BLOCK_LEN; ++i) {
    // The block's best document is the one whose norm id and frequency give the highest BM25
    // term-frequency factor.
    const std::uint8_t id = fieldnorm_reader_->norm_id(block_docs_[i]);
    const std::uint32_t tf = block_freqs_[i];
    const float factor = bm25_weight_->tf_factor(id, tf);
    // A later document wins ties, and also comparisons a NaN makes undecided.
    if (!have || !(factor < best_factor)) {
      best_id = id;
      best_tf = tf;
      best_factor = factor;
      have = true;
    }
  }
  return {best_id, static_cast<std::uint8_t>(std::min<std::uint32_t>(best_tf, 255))};
}

void PostingsSerializer::write_full_block() {
  const std::optional<std::uint32_t> previous =
      last_doc_encoded_ != 0 ? std::optional<std::uint32_t>(last_doc_encoded_) : std::nullopt;
  const std::uint8_t doc_bits = bitpacker::block_num_bits_strictly_sorted(previous, block_docs_.data());
  const std::size_t doc_len =
      packer_.compress_strictly_sorted(previous, block_docs_.data(), encoding_area_.data(), doc_bits);
  last_doc_encoded_ = block_docs_[POSTINGS_BLOCK_LEN - 1];
  // Each skip entry holds the block's last doc as 4 little-endian bytes and the doc bit width
  // flagged with kStrictDeltaFlag. With frequencies, it then holds the tf bit width, a 4-byte tf
  // sum in positions mode, and the block-max norm id and tf.
  common::append_le<std::uint32_t>(skip_buffer_, last_doc_encoded_);
  skip_buffer_.push_back(static_cast<std::uint8_t>(doc_bits | kStrictDeltaFlag));
  postings_buffer_.insert(postings_buffer_.end(), encoding_area_.begin(),
                          encoding_area_.begin() + static_cast<std::ptrdiff_t>(doc_len));
  if (term_has_freq_) {
    std::array<std::uint32_t, POSTINGS_BLOCK_LEN> reduced;
    std::uint32_t tf_sum = 0;
    for (std::size_t i = 0; i < POSTINGS_BLOCK_LEN; ++i) {
      // Frequencies are packed minus one, which expects each of them to be at least 1.
      reduced[i] = block_freqs_[i] - 1;
      tf_sum += block_freqs_[i];  // wraps at 2^32, as readers expect
    }
    const std::uint8_t tf_bits = bitpacker::block_num_bits(reduced.data());
    const std::size_t tf_len = packer_.compress(reduced.data(), encoding_area_.data(), tf_bits);
    postings_buffer_.insert(postings_buffer_.end(), encoding_area_.begin(),
                            encoding_area_.begin() + static_cast<std::ptrdiff_t>(tf_len));
    skip_buffer_.push_back(tf_bits);
    if (mode_ == IndexRecordOption::WithFreqsAndPositions) common::append_le<std::uint32_t>(skip_buffer_, tf_sum);
    const auto [id, tf] = block_max_pair();
    skip_buffer_.push_back(id);
    skip_buffer_.push_back(tf);
  }
  block_len_ = 0;
}

common::IoResult<void> PostingsSerializer::close_term(std::uint32_t doc_freq) {
  if (block_len_ > 0) {
    // Leftover docs are written as VInt deltas from the last packed doc, or from 0 when no block
    // was packed, followed by their raw frequencies.
    std::uint32_t previous = last_doc_encoded_;
    for (std::size_t i = 0; i < block_len_; ++i) {
      common::VInt::serialize_into_vec(block_docs_[i] - previous, postings_buffer_);
      previous = block_docs_[i];
    }
    if (term_has_freq_) {
      for (std::size_t i = 0; i < block_len_; ++i) common::VInt::serialize_into_vec(block_freqs_[i], postings_buffer_);
    }
    block_len_ = 0;
  }
  // Example: with POSTINGS_BLOCK_LEN + 2 docs, one block was packed, so the skip data, preceded by
  // its VInt length, comes before the postings. With fewer docs than one block, no skip data is
  // written.
  if (doc_freq >= POSTINGS_BLOCK_LEN) {
    std::vector<std::uint8_t> length;
    common::VInt::serialize_into_vec(skip_buffer_.size(), length);
    if (auto r = output_.write_all(length); !r) return r;
    if (auto r = output_.write_all(skip_buffer_); !r) return r;
  }
  auto r = output_.write_all(postings_buffer_);
  // Both buffers are emptied after the postings write, so the next term starts empty.
  postings_buffer_.clear();
  skip_buffer_.clear();
  bm25_weight_.reset();
  return r;
}

// ---------------------------------------------------------------- field

common::IoResult<void> FieldSerializer::new_term(common::ByteSpan term, std::uint32_t term_doc_freq,
                                                 bool record_term_freq) {
  // Calls must alternate: a second new_term before close_term panics.
  if (term_open_) common::panic("Called new_term, while the previous term was not closed.");
  term_open_ = true;
  const std::uint64_t postings_start = postings_serializer_.written_bytes();
  const std::uint64_t positions_start = positions_serializer_ ? positions_serializer_->written_bytes() : 0;
  // Both ranges start empty at the current output sizes, and close_term sets their ends.
  current_term_info_ = TermInfo{0, {postings_start, postings_start}, {positions_start, positions_start}};
  // The key enters the dictionary builder before its TermInfo, which close_term adds later.
  if (auto r = term_dictionary_builder_.insert_term(term); !r) return r;
  postings_serializer_.new_term(term_doc_freq, record_term_freq);
  return common::io_ok();
}

void FieldSerializer::write_doc(DocId doc, std::uint32_t term_freq, std::span<const std::uint32_t> position_deltas) {
  // doc_freq counts the write_doc calls; the term_doc_freq passed to new_term only feeds BM25.
  ++current_term_info_.doc_freq;
  postings_serializer_.write_doc(doc, term_freq);
  if (positions_serializer_) {
    // When positions are recorded, each document must bring exactly one delta per occurrence.
    common::check(position_deltas.size() == term_freq, "position_deltas.len() == term_freq");
    positions_serializer_->write_position_deltas(position_deltas);
  }
}

common::IoResult<void> FieldSerializer::close_term() {
  // With no open term this does nothing, so close can call it unconditionally.
  if (!term_open_) return common::io_ok();
  if (auto r = postings_serializer_.close_term(current_term_info_.doc_freq); !r) return r;
  current_term_info_.postings_range.end = postings_serializer_.written_bytes();
  if (positions_serializer_) {
    if (auto r = positions_serializer_->close_term(); !r) return r;
    current_term_info_.positions_range.end = positions_serializer_->written_bytes();
  }
  if (auto r = term_dictionary_builder_.insert_term_info(current_term_info_); !r) return r;
  // The term stays open if any write above failed.
  term_open_ = false;
  return common::io_ok();
}

common::IoResult<void> FieldSerializer::close() && {
  if (auto r = close_term(); !r) return r;
  if (positions_serializer_) {
    if (auto r = positions_serializer_->close(); !r) return r;
  }
  if (auto r = postings_serializer_.close(); !r) return r;
  if (auto r = std::move(term_dictionary_builder_).finish(); !r) return r;
  std::vector<std::uint8_t> type;
  // After the dictionary is finished, a 4-byte little-endian dictionary type tag is appended to
  // the terms output.
  common::append_le<std::uint32_t>(type, kFstDictionaryType);
  return terms_write_->write_all(type);
}

// ---------------------------------------------------------------- segment

common::IoResult<FieldSerializer> InvertedIndexSerializer::new_field(Field field, std::uint64_t total_num_tokens,
                                                                     std::optional<FieldNormReader> fieldnorm_reader) {
  const FieldEntry& entry = schema_.get_field_entry(field);
  common::Write* terms = &terms_write_.for_field(field);
  common::Write* postings = &postings_write_.for_field(field);
  common::Write* positions = &positions_write_.for_field(field);
  std::vector<std::uint8_t> tokens;
  // Each field's postings output opens with total_num_tokens as 8 little-endian bytes, written
  // before any term.
  common::append_le<std::uint64_t>(tokens, total_num_tokens);
  if (auto r = postings->write_all(tokens); !r) return std::unexpected(r.error());
  const IndexRecordOption mode = field_record_option(entry);
  auto builder = TermDictionaryBuilder::create(*terms);
  if (!builder) return std::unexpected(builder.error());
  std::optional<PositionSerializer> position_serializer;
  // A positions serializer exists only in a mode that records positions; otherwise write_doc skips
  // position deltas.
  if (has_positions(mode)) position_serializer.emplace(positions);
  return FieldSerializer(terms, std::move(*builder),
                         PostingsSerializer(postings, total_num_tokens, mode, std::move(fieldnorm_reader)),
                         std::move(position_serializer));
}

common::IoResult<void> InvertedIndexSerializer::close() && {
  // Outputs close in the order terms, postings, positions, and the first failure skips the rest.
  if (auto r = std::move(terms_write_).close(); !r) return r;
  if (auto r = std::move(postings_write_).close(); !r) return r;
  return std::move(positions_write_).close();
}

}  // namespace sarvik
