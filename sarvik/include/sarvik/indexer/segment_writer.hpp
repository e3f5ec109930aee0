#pragma once
// `SegmentWriter`: builds one new segment in memory on one indexing thread
// (postings, field norms, fast values, stored documents, opstamps) and
// finalises it into the segment's files, re-ordering the documents by the
// index's sort field when it has one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/core/opstamp.hpp"
#include "sarvik/fastfield/fast_fields_writer.hpp"
#include "sarvik/fieldnorm/fieldnorm_writer.hpp"
#include "sarvik/index/index_meta.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/indexer/segment_serializer.hpp"
#include "sarvik/postings/doc_id_mapping.hpp"
#include "sarvik/postings/indexing_context.hpp"
#include "sarvik/postings/per_field_postings_writer.hpp"
#include "sarvik/schema/document/sarvik_document.hpp"
#include "sarvik/schema/json_path_writer.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/schema/term.hpp"
#include "sarvik/tokenizer/text_analyzer.hpp"

namespace sarvik {

/// One document to add, stamped with its operation's opstamp.
struct AddOperation {
  Opstamp opstamp = 0;
  SarvikDocument document;
};

/// Smallest number of term-table buckets; a budget that cannot pay for them is refused.
inline constexpr std::size_t kMinTermTableBuckets = std::size_t{1} << 10;
/// Largest number of term-table buckets, whatever the budget.
inline constexpr std::size_t kMaxTermTableBuckets = std::size_t{1} << 19;
/// Room of the opstamp list of a new segment writer, in documents.
inline constexpr std::size_t kInitialOpstampsCapacity = 1000;
/// Value bytes the reusable term buffer has room for before it grows.
inline constexpr std::size_t kTermBufferValueCapacity = 16;

/// The term-table size for a per-thread memory budget: the largest 2^k,
/// 10 <= k <= 19, whose 8-byte buckets take less than a third of the budget.
/// A budget below 24,579 bytes is `InvalidArgument` "per thread memory budget
/// (=<budget>) is too small. Raise the memory budget or lower the number of threads.".
[[nodiscard]] Result<std::size_t> compute_initial_table_size(std::size_t per_thread_memory_budget);

/// Owned by one indexing thread from creation to `finalize`; holds no locks.
/// A writer whose `add_document` failed is dropped, never finalised.
class SegmentWriter {
 public:
  /// A writer for the new `segment` with the files of the segment open for
  /// writing. In this order: the term-table size from the budget (before any
  /// file is opened), the serializer (`SegmentSerializer::for_segment`, not in
  /// a merge), the postings writers, one analyzer per field (the field's
  /// tokenizer for indexed text and JSON fields, "default" otherwise; an
  /// unknown name is `SchemaError` "Error getting tokenizer for field: <name>"),
  /// the indexing context, the field norms and the fast fields writer (with
  /// the index's fast-field tokenizers; its error is returned).
  [[nodiscard]] static Result<SegmentWriter> for_segment(std::size_t memory_budget_in_bytes, Segment segment);

  SegmentWriter(SegmentWriter&&) noexcept = default;

  /// Records the document's fast values, indexes and stores it as `DocId`
  /// `max_doc()`. The document is first checked against the schema: a value
  /// of the wrong kind for an indexed typed field (or a JSON field value that
  /// is not an object, or a JSON leaf that JSON indexing does not take), or a
  /// number of another numeric kind in a u64, i64 or f64 fast field, is
  /// `SchemaError` "Expected a <Type> for field \"<name>\"" (resp. the JSON
  /// indexing's text), and then nothing of the document has been recorded. A
  /// store failure is `IoError`, after which the writer's parts disagree and
  /// the segment must be dropped.
  [[nodiscard]] Result<void> add_document(AddOperation add_operation);

  /// Bytes held: arena pages, term-table buckets, field norm buffers, the
  /// fast fields writer's columns and the store writer's current block.
  [[nodiscard]] std::size_t mem_usage() const;

  /// Documents added so far.
  [[nodiscard]] std::uint32_t max_doc() const { return max_doc_; }
  [[nodiscard]] const Segment& segment() const { return serializer_.segment(); }
  /// The fast values recorded so far.
  [[nodiscard]] const FastFieldsWriter& fast_field_writers() const { return fast_field_writers_; }

  /// Writes every component and closes the segment's files; returns the
  /// opstamps of the documents in their final `DocId` order. Order: field
  /// norms padded to `max_doc`; the mapping when the index is sorted; field
  /// norms; postings (with the field norms read back from ".fieldnorm"); fast
  /// fields into ".fast" (rows in the new order when there is a mapping); the
  /// store rewritten from ".store.temp" into ".store" in the new order when
  /// there is a mapping; then the serializer is closed.
  [[nodiscard]] Result<std::vector<Opstamp>> finalize() &&;

 private:
  SegmentWriter(SegmentSerializer serializer, IndexingContext ctx, PerFieldPostingsWriter postings_writers,
                std::vector<TextAnalyzer> analyzers, FieldNormsWriter fieldnorms_writer,
                FastFieldsWriter fast_field_writers, Schema schema);

  // Refuses a document whose values the indexed fields cannot take.
  [[nodiscard]] Result<void> check_document(const SarvikDocument& document) const;
  [[nodiscard]] Result<void> index_field(DocId doc, Field field, std::span<const FieldValue* const> values);

  std::uint32_t max_doc_ = 0;
  IndexingContext ctx_;
  PerFieldPostingsWriter per_field_postings_writers_;
  FieldNormsWriter fieldnorms_writer_;
  FastFieldsWriter fast_field_writers_;
  JsonPathWriter json_path_writer_;
  SegmentSerializer serializer_;
  std::vector<Opstamp> doc_opstamps_;
  std::vector<TextAnalyzer> per_field_text_analyzers_;
  Term term_buffer_;
  Schema schema_;
  // Reused by `add_document` to group values by field.
  std::vector<const FieldValue*> grouped_values_;
};

/// The renumbering of `segment_writer`'s documents by the sort field, from
/// its fast fields writer's sort order: a stable sort on each document's
/// first value of the field (as a 32-bit float, 0.0 for a document without
/// one), ascending or, with `Desc`, descending; documents with equal keys keep
/// their order. The field is checked first (`check_sort_field`): a name not
/// in the schema is `InvalidArgument` "field to sort index by not found:
/// \"<name>\""; a field that is not a u64, i64, f64 or date fast field, whose
/// order would not cover every document, is `InvalidArgument` too.
[[nodiscard]] Result<DocIdMapping> get_doc_id_mapping_from_field(const IndexSortByField& sort_by_field,
                                                                 const SegmentWriter& segment_writer);

}  // namespace sarvik
