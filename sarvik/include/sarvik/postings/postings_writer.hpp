#pragma once
// The in-memory postings writer of one field: what indexing hands each
// occurrence of a term to.

#include <cstdint>

#include "sarvik/core/doc_address.hpp"
#include "sarvik/postings/indexing_context.hpp"
#include "sarvik/schema/term.hpp"
#include "sarvik/tokenizer_api/token_stream.hpp"

namespace sarvik {

/// The positions state of one field (or one JSON path) within one document.
struct FieldPositionState {
  /// Tokens recorded so far.
  std::uint32_t num_tokens = 0;
  /// First position free for the next value.
  std::uint32_t end_position = 0;

  friend bool operator==(const FieldPositionState&, const FieldPositionState&) = default;
};

/// Collects the postings of one field while a segment is built.
class PostingsWriter {
 public:
  virtual ~PostingsWriter() = default;

  /// Records one occurrence of the complete term (field, type, value bytes) in
  /// document `doc` at `position`.
  virtual void subscribe(DocId doc, std::uint32_t position, const Term& term, IndexingContext& ctx) = 0;

  /// Records every token of one text value: for each token the term is cut
  /// back to the prefix it holds on entry, the token text appended and the term
  /// recorded at `state.end_position` + the token's position. Afterwards
  /// `state.num_tokens` grows by the number of tokens recorded,
  /// `state.end_position` becomes the largest (old end position + position +
  /// position length) over the tokens, or the old end position when there were
  /// none, plus 1, and the term is cut back to the prefix.
  virtual void index_text(DocId doc, tokenizer_api::TokenStream& token_stream, Term& term_buffer,
                          IndexingContext& ctx, FieldPositionState& state) = 0;
};

}  // namespace sarvik
