#pragma once
// The in-memory postings writer of one field: what indexing hands each
// occurrence of a term to, and what replays the field's terms into the
// postings serializer.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/core/doc_address.hpp"
#include "sarvik/postings/doc_id_mapping.hpp"
#include "sarvik/postings/indexing_context.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/schema/term.hpp"
#include "sarvik/stacker/memory_arena.hpp"
#include "sarvik/tokenizer_api/token_stream.hpp"

namespace sarvik {

/// The longest token text, in bytes, that is indexed; longer ones are dropped
/// with a warning.
inline constexpr std::size_t MAX_TOKEN_LEN = 65'530;

/// The positions state of one field (or one JSON path) within one document.
struct FieldPositionState {
  /// Tokens recorded so far.
  std::uint32_t num_tokens = 0;
  /// First position free for the next value.
  std::uint32_t end_position = 0;

  friend bool operator==(const FieldPositionState&, const FieldPositionState&) = default;
};

/// One term of the term table, ready to be written: its field, its JSON path's
/// ordered id (0 outside JSON fields), its dictionary bytes (after the path id
/// for JSON terms) and where its recorder lives in the table's arena.
struct TermEntry {
  Field field;
  std::uint32_t ordered_path_id = 0;
  std::span<const std::uint8_t> bytes;
  stacker::Addr recorder_addr = stacker::kNullAddr;
};

/// Collects the postings of one field while a segment is built.
class PostingsWriter {
 public:
  virtual ~PostingsWriter() = default;

  /// Records one occurrence of the complete term (field, type, value bytes) in
  /// document `doc` at `position`.
  virtual void subscribe(DocId doc, std::uint32_t position, const Term& term, IndexingContext& ctx) = 0;

  /// Writes the field's terms, given in dictionary order, through `serializer`.
  /// `ordered_paths` holds the segment's JSON paths by ordered id.
  [[nodiscard]] virtual common::IoResult<void> serialize(std::span<const TermEntry> term_entries,
                                                         std::span<const std::string> ordered_paths,
                                                         const DocIdMapping* doc_id_map, const IndexingContext& ctx,
                                                         FieldSerializer& serializer) const = 0;

  /// Records every token of one text value: for each token the term is cut
  /// back to the prefix it holds on entry, the token text appended and the term
  /// recorded at `state.end_position` + the token's position. Afterwards
  /// `state.num_tokens` grows by the number of tokens recorded,
  /// `state.end_position` becomes the largest (old end position + position +
  /// position length) over the tokens, or the old end position when there were
  /// none, plus 1, and the term is cut back to the prefix. Tokens longer than
  /// `MAX_TOKEN_LEN` are dropped with a warning.
  virtual void index_text(DocId doc, tokenizer_api::TokenStream& token_stream, Term& term_buffer,
                          IndexingContext& ctx, FieldPositionState& state) = 0;

  /// Occurrences recorded in the field.
  [[nodiscard]] virtual std::uint64_t total_num_tokens() const = 0;
};

/// The writer of a field, by its type and record option: text and JSON
/// fields record what their option keeps; every other type documents only.
[[nodiscard]] std::unique_ptr<PostingsWriter> posting_writer_from_field_entry(const FieldEntry& field_entry);

}  // namespace sarvik
