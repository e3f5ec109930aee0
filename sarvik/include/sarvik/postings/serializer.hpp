#pragma once
// Writes the postings (".idx"), positions (".pos") and term dictionaries
// (".term") of a segment, field by field and term by term.
//
// ".idx", ".pos" and ".term" are composite files with one sub-file (field, 0)
// per field started. Postings sub-file of a field:
// | part              | width    | content                                       |
// |-------------------|----------|-----------------------------------------------|
// | total token count | u64 LE   | tokens (and non-text values) of the field     |
// | term postings     | variable | every term, back to back, in dictionary order |
// `TermInfo::postings_range` counts from the byte after the token count.
//
// Term postings (n = doc_freq, b = n div 128 full blocks, t = n mod 128):
// | part             | present when        | content                                   |
// |------------------|---------------------|-------------------------------------------|
// | skip length      | n >= 128            | VInt: bytes of the skip entries           |
// | skip entries     | n >= 128            | one per full block (below)                |
// | full blocks      | n >= 128            | doc block (16 x doc width bytes), then,   |
// |                  |                     | with frequencies, tf block (16 x tf width)|
// | tail docs        | t > 0               | t VInts: first minus the last doc of the  |
// |                  |                     | last full block (or 0), then differences  |
// | tail frequencies | t > 0, frequencies  | t VInts, as they are                      |
// Doc block: four-lane packed strict deltas x_i - x_(i-1) - 1 (x_(-1) = last
// doc of the previous block; the term's first block has d_0 = x_0). Tf block:
// four-lane packed frequencies minus one.
//
// Skip entry (5 bytes basic, 8 with frequencies, 12 with positions):
// | field                | width | present when             | content                     |
// |----------------------|-------|--------------------------|-----------------------------|
// | last doc             | u32 LE| always                   | the block's largest doc     |
// | doc width and flag   | u8    | always                   | bits 0-5 width; 0x40 strict |
// | tf bit width         | u8    | frequencies              |                             |
// | tf sum               | u32 LE| frequencies and positions| sum of the 128 frequencies  |
// | block-max norm id    | u8    | frequencies              | field-norm id of the pair   |
// | block-max tf         | u8    | frequencies              | its tf, 255 when >= 255     |
// Block-max pair: the (norm id, tf) of the block with the highest
// tf / (tf + cache[id]) of the term's BM25 weight under the segment's own
// average length, later document on ties; without field norms (0, highest
// tf); (0, 0) in a segment of no documents. Searches over several segments
// score with another average: readers widen the pair's score to a bound that
// holds under it (`Bm25Weight::block_bound`).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sarvik/bitpacker/block_packer.hpp"
#include "sarvik/common/counting_writer.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/core/doc_address.hpp"
#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/positions/position_serializer.hpp"
#include "sarvik/postings/bm25_weight.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/schema/index_record_option.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/termdict/term_dictionary.hpp"
#include "sarvik/termdict/term_info.hpp"

namespace sarvik {

/// Documents per packed postings block, and deltas per packed positions block.
inline constexpr std::uint32_t POSTINGS_BLOCK_LEN = 128;

/// The strict flag of a skip entry's width byte: deltas minus one, frequencies minus one.
inline constexpr std::uint8_t kStrictDeltaFlag = 0x40;

/// What postings a field keeps: its indexing options' record option for text
/// and JSON fields ("basic" without them), "basic" for every other type.
[[nodiscard]] IndexRecordOption field_record_option(const FieldEntry& entry);

/// Writes one field's postings: full blocks, skip entries and tails. Used by
/// the field serializer only; one thread.
class PostingsSerializer {
 public:
  PostingsSerializer(common::Write* output, std::uint64_t total_num_tokens, IndexRecordOption mode,
                     std::optional<FieldNormReader> fieldnorm_reader);

  /// Bytes written so far (from 0 after the token count).
  [[nodiscard]] std::uint64_t written_bytes() const { return output_.written_bytes(); }

  /// Starts a term; `term_doc_freq` (0 when unknown) only feeds the BM25
  /// weight of the block-max pairs.
  void new_term(std::uint32_t term_doc_freq, bool record_term_freq);
  /// Adds the next document; a full block is packed at once.
  void write_doc(DocId doc, std::uint32_t term_freq);
  /// Writes the term's skip section, blocks and tail. `doc_freq` is the number
  /// of documents written for the term.
  [[nodiscard]] common::IoResult<void> close_term(std::uint32_t doc_freq);
  [[nodiscard]] common::IoResult<void> close() { return output_.flush(); }

  [[nodiscard]] bool term_has_freq() const { return term_has_freq_; }
  [[nodiscard]] IndexRecordOption mode() const { return mode_; }

 private:
  void write_full_block();
  [[nodiscard]] std::pair<std::uint8_t, std::uint8_t> block_max_pair() const;

  common::CountingWriter<common::Write*> output_;
  bitpacker::BlockPacker packer_;
  std::uint32_t last_doc_encoded_ = 0;
  std::array<std::uint32_t, POSTINGS_BLOCK_LEN> block_docs_{};
  std::array<std::uint32_t, POSTINGS_BLOCK_LEN> block_freqs_{};
  std::size_t block_len_ = 0;
  std::array<std::uint8_t, bitpacker::kMaxPackedBlockLen> encoding_area_{};
  std::vector<std::uint8_t> postings_buffer_;
  std::vector<std::uint8_t> skip_buffer_;
  IndexRecordOption mode_;
  std::optional<FieldNormReader> fieldnorm_reader_;
  std::optional<Bm25Weight> bm25_weight_;
  float average_fieldnorm_ = 0;
  bool term_has_freq_ = false;
};

/// The serializer of one field: its term dictionary, postings and positions.
/// Borrows the segment serializer's three composite writers until `close`.
class FieldSerializer {
 public:
  /// Opens a term; `term` is the dictionary key and must be greater than the
  /// previous one (else an error of kind other). Opening a term while one is
  /// open stops the process.
  [[nodiscard]] common::IoResult<void> new_term(common::ByteSpan term, std::uint32_t term_doc_freq,
                                                bool record_term_freq);
  /// Adds a document of the open term, in increasing order. With positions
  /// the deltas must number `term_freq` (a broken invariant otherwise);
  /// without, they are ignored.
  void write_doc(DocId doc, std::uint32_t term_freq, std::span<const std::uint32_t> position_deltas);
  /// Writes the open term and records its `TermInfo`; nothing when none is open.
  [[nodiscard]] common::IoResult<void> close_term();
  /// Closes the open term, the positions and the term dictionary.
  [[nodiscard]] common::IoResult<void> close() &&;

  /// The `TermInfo` of the open (or last) term.
  [[nodiscard]] const TermInfo& current_term_info() const { return current_term_info_; }

 private:
  friend class InvertedIndexSerializer;
  FieldSerializer(common::Write* terms, TermDictionaryBuilder builder, PostingsSerializer postings,
                  std::optional<PositionSerializer> positions)
      : terms_write_(terms),
        term_dictionary_builder_(std::move(builder)),
        postings_serializer_(std::move(postings)),
        positions_serializer_(std::move(positions)) {}

  common::Write* terms_write_;
  TermDictionaryBuilder term_dictionary_builder_;
  PostingsSerializer postings_serializer_;
  std::optional<PositionSerializer> positions_serializer_;
  TermInfo current_term_info_;
  bool term_open_ = false;
};

/// Writes the ".term", ".idx" and ".pos" files of one segment.
class InvertedIndexSerializer {
 public:
  /// Over the three files' writers, given in the order the segment opens
  /// them: ".term", ".idx", ".pos".
  InvertedIndexSerializer(WritePtr terms, WritePtr postings, WritePtr positions, Schema schema)
      : terms_write_(std::move(terms)),
        postings_write_(std::move(postings)),
        positions_write_(std::move(positions)),
        schema_(std::move(schema)) {}

  /// Starts the field's sub-file in the three files (a field started twice, or
  /// outside the schema, stops the process) and writes its token count.
  [[nodiscard]] common::IoResult<FieldSerializer> new_field(Field field, std::uint64_t total_num_tokens,
                                                            std::optional<FieldNormReader> fieldnorm_reader);
  /// Closes the term, postings and positions files in that order; the first error is returned.
  [[nodiscard]] common::IoResult<void> close() &&;

 private:
  CompositeWrite terms_write_;
  CompositeWrite postings_write_;
  CompositeWrite positions_write_;
  Schema schema_;
};

}  // namespace sarvik
