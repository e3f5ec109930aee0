#pragma once
// Indexing of the JSON values of a document into typed terms keyed by path,
// written into a field's postings writer.

#include <cstdint>
#include <span>
#include <unordered_map>

#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/postings/indexing_context.hpp"
#include "sarvik/postings/postings_writer.hpp"
#include "sarvik/schema/document/owned_value.hpp"
#include "sarvik/schema/document/value.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/schema/json_path_writer.hpp"
#include "sarvik/schema/term.hpp"
#include "sarvik/tokenizer/text_analyzer.hpp"

namespace sarvik {

/// The positions state of every JSON path met in one JSON field of one
/// document: successive strings under one path continue one position sequence.
class IndexingPositionsPerPath {
 public:
  /// The record of `id`, created with zeroes when absent.
  [[nodiscard]] FieldPositionState& get_position_from_id(std::uint32_t id) { return positions_[id]; }

 private:
  std::unordered_map<std::uint32_t, FieldPositionState> positions_;
};

namespace json_utils {

/// Indexes all values of one JSON field of document `doc`. `term_buffer` holds
/// the field's 5-byte header (field, 'j'); for every leaf it is cut back to
/// it and extended with the path's u32 big-endian unordered id (from the
/// context's `PathToUnorderedId`), the leaf's type code and value bytes:
/// strings go through `analyzer` and `PostingsWriter::index_text` with the
/// path's positions; u64, i64, f64, dates (whole seconds) and booleans are
/// recorded with `PostingsWriter::subscribe` at position 0; null indexes
/// nothing. Clears `json_path_writer` and sets its expand-dots flag first.
///
/// Fails with `SchemaError` "Expected a Json for field \"name\"" at the first
/// value that is not an object (earlier values stay indexed), and with
/// `SchemaError` "not implemented: ... support in dynamic fields is not yet
/// implemented" for a facet, bytes, IP address or pre-tokenized leaf, which
/// JSON input never produces.
[[nodiscard]] Result<void> index_json_values(DocId doc, std::span<const OwnedValue* const> values,
                                             TextAnalyzer& analyzer, bool expand_dots_enabled, Term& term_buffer,
                                             PostingsWriter& postings_writer, const FieldEntry& field_entry,
                                             JsonPathWriter& json_path_writer, IndexingContext& ctx);

/// Indexes each entry of an object, in key order, under the current path
/// extended by the key.
[[nodiscard]] Result<void> index_json_object(DocId doc, ObjectMapIter object, TextAnalyzer& analyzer,
                                             Term& term_buffer, JsonPathWriter& json_path_writer,
                                             PostingsWriter& postings_writer, IndexingContext& ctx,
                                             IndexingPositionsPerPath& positions_per_path);

/// Indexes one value at the current path: a leaf as above, the elements of an
/// array at the same path, an object under the path.
[[nodiscard]] Result<void> index_json_value(DocId doc, const ReferenceValue& value, TextAnalyzer& analyzer,
                                            Term& term_buffer, JsonPathWriter& json_path_writer,
                                            PostingsWriter& postings_writer, IndexingContext& ctx,
                                            IndexingPositionsPerPath& positions_per_path);

}  // namespace json_utils

}  // namespace sarvik
