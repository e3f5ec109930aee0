#pragma once
// The postings writers of every field of a segment, and `serialize_postings`,
// which writes the segment's in-memory inverted index through the postings
// serializer.

#include <memory>
#include <vector>

#include "sarvik/core/error.hpp"
#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/postings/doc_id_mapping.hpp"
#include "sarvik/postings/indexing_context.hpp"
#include "sarvik/postings/postings_writer.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik {

/// One postings writer per schema field, by field number.
class PerFieldPostingsWriter {
 public:
  /// `posting_writer_from_field_entry` for every field, in field order.
  [[nodiscard]] static PerFieldPostingsWriter for_schema(const Schema& schema);

  /// The field's writer; a field outside the schema stops the process.
  [[nodiscard]] PostingsWriter& get_for_field_mut(Field field);
  [[nodiscard]] const PostingsWriter& get_for_field(Field field) const;

 private:
  std::vector<std::unique_ptr<PostingsWriter>> writers_;
};

/// Writes every field's terms, in byte order of their dictionary keys, with
/// their postings and positions; JSON path ids become path text. Fields
/// without terms get no sub-file. Document ids go through `doc_id_map` when
/// given. Consumes the context's content (call once, after the last document).
[[nodiscard]] Result<void> serialize_postings(const IndexingContext& ctx, const Schema& schema,
                                              const PerFieldPostingsWriter& per_field_postings_writers,
                                              const FieldNormReaders& fieldnorm_readers,
                                              const DocIdMapping* doc_id_map, InvertedIndexSerializer& serializer);

}  // namespace sarvik
