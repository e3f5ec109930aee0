/*
 * Builds one index segment in memory from added documents, then writes it out. `for_segment` sizes
 * the term hash table from the memory budget, picks one text analyzer per schema field, and sets
 * up the postings, fieldnorm, fast-field and store writers. `add_document` checks a document
 * against the schema, records its fast-field values, indexes its values grouped by field, stores
 * it, and only then advances `max_doc_`. `finalize` consumes the writer. It builds a doc id
 * mapping when the index has a sort field, writes fieldnorms, then postings (which read those
 * fieldnorms back), then fast fields. When sorted, it also rewrites the doc store in the new
 * order. It returns the opstamps in final doc order.
 */
#include "sarvik/indexer/segment_writer.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "corvel/debug_quote.hpp"
#include "sarvik/core/log.hpp"
#include "sarvik/postings/json_indexing.hpp"
#include "sarvik/stacker/memory_arena.hpp"
#include "sarvik/store/store_reader.hpp"
#include "sarvik/tokenizer/facet_tokenizer.hpp"
#include "sarvik/tokenizer/pre_tokenized.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kSegmentWriterLog = "sarvik::indexer::segment_writer";
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

void log_debug(std::string_view message) { log::emit(log::Level::Debug, kSegmentWriterLog, message); }

// Builds the error from the field's declared value type and quoted name; it is used both for a
// value of the wrong kind and for a number that a fast numeric column cannot hold.
SarvikError expected_kind_error(const FieldEntry& entry) {
  return SarvikError::schema_error("Expected a " + std::string(type_name(entry.field_type().value_type())) +
                                   " for field " + corvel::debug_quote(entry.name()));
}

// The value kind an indexed field of a typed kind takes; none for text and
// JSON fields, which take several.
std::optional<OwnedValue::Kind> required_kind(FieldType::Kind kind) {
  switch (kind) {
    case FieldType::Kind::U64: return OwnedValue::Kind::U64;
    case FieldType::Kind::I64: return OwnedValue::Kind::I64;
    case FieldType::Kind::F64: return OwnedValue::Kind::F64;
    case FieldType::Kind::Bool: return OwnedValue::Kind::Bool;
    case FieldType::Kind::Date: return OwnedValue::Kind::Date;
    case FieldType::Kind::Facet: return OwnedValue::Kind::Facet;
    case FieldType::Kind::Bytes: return OwnedValue::Kind::Bytes;
    case FieldType::Kind::IpAddr: return OwnedValue::Kind::IpAddr;
    case FieldType::Kind::Str:
    case FieldType::Kind::JsonObject: return std::nullopt;
  }
  // Reached only if `kind` holds a value outside the listed enumerators.
  return std::nullopt;
}

// The first leaf under a JSON value that JSON indexing refuses, by the name
// its error gives it; none when every leaf is indexable. Iterative, so a
// deeply nested value cannot exhaust the stack here.
std::optional<std::string_view> unsupported_json_leaf(const OwnedValue& root) {
  // Depth-first with an explicit stack: the last pushed element is examined first, so "first"
  // means first in this traversal, not in document order.
  std::vector<const OwnedValue*> pending{&root};
  while (!pending.empty()) {
    const OwnedValue* value = pending.back();
    pending.pop_back();
    switch (value->kind()) {
      case OwnedValue::Kind::Facet: return "Facet";
      case OwnedValue::Kind::Bytes: return "Bytes";
      case OwnedValue::Kind::IpAddr: return "IP address";
      case OwnedValue::Kind::PreTokStr: return "Pre-tokenized string";
      case OwnedValue::Kind::Array:
        // `get_if` matches the kind just switched on, so the pointer is non-null here; the same
        // holds for the object case below.
        for (const OwnedValue& element : *value->get_if<OwnedValue::Array>()) pending.push_back(&element);
        break;
      case OwnedValue::Kind::Object:
        for (const auto& [key, element] : value->get_if<ObjectMap>()->entries()) pending.push_back(&element);
        break;
      default: break;
    }
  }
  return std::nullopt;
}

// The numeric kind of the column a u64, i64 or f64 fast field declares; none
// for other fields, whose columns take values of any kind.
std::optional<OwnedValue::Kind> forced_numeric_kind(const FieldEntry& entry) {
  // Fields that are not fast get no forced kind, whatever their type.
  if (!entry.is_fast()) return std::nullopt;
  switch (entry.field_type().kind()) {
    case FieldType::Kind::U64: return OwnedValue::Kind::U64;
    case FieldType::Kind::I64: return OwnedValue::Kind::I64;
    case FieldType::Kind::F64: return OwnedValue::Kind::F64;
    default: return std::nullopt;
  }
}

// Whether `root`, or an element of it, is a number of another kind than
// `own`: its column cannot hold it. Objects are recorded under their own JSON
// paths and are not looked into. Iterative, as `unsupported_json_leaf`.
bool has_foreign_number(const OwnedValue& root, OwnedValue::Kind own) {
  const auto is_number = [](OwnedValue::Kind kind) {
    return kind == OwnedValue::Kind::U64 || kind == OwnedValue::Kind::I64 || kind == OwnedValue::Kind::F64;
  };
  // A scalar needs no traversal. For example, with `own` U64, an I64 value gives true, and a
  // string or bool gives false because it is not a number.
  if (root.kind() != OwnedValue::Kind::Array) return is_number(root.kind()) && root.kind() != own;
  std::vector<const OwnedValue*> pending{&root};
  while (!pending.empty()) {
    const OwnedValue* value = pending.back();
    pending.pop_back();
    if (const auto* elements = value->get_if<OwnedValue::Array>()) {
      for (const OwnedValue& element : *elements) pending.push_back(&element);
    } else if (is_number(value->kind()) && value->kind() != own) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Keeps the table under a third of the per-thread budget at 8 bytes per bucket. The bucket count
// halves from `kMaxTermTableBuckets` until 8 × buckets is strictly below that third. For example,
// with a 3000-byte budget (bound 1000), 128 buckets (1024 bytes) fail and 64 (512 bytes) pass, if
// the halving reaches them. An error is returned when even `kMinTermTableBuckets` does not fit.
Result<std::size_t> compute_initial_table_size(std::size_t per_thread_memory_budget) {
  const std::size_t table_memory_upper_bound = per_thread_memory_budget / 3;
  for (std::size_t buckets = kMaxTermTableBuckets; buckets >= kMinTermTableBuckets; buckets /= 2) {
    if (8 * buckets < table_memory_upper_bound) return buckets;
  }
  return std::unexpected(SarvikError::invalid_argument(
      "per thread memory budget (=" + std::to_string(per_thread_memory_budget) +
      ") is too small. Raise the memory budget or lower the number of threads."));
}

SegmentWriter::SegmentWriter(SegmentSerializer serializer, IndexingContext ctx,
                             PerFieldPostingsWriter postings_writers, std::vector<TextAnalyzer> analyzers,
                             FieldNormsWriter fieldnorms_writer, FastFieldsWriter fast_field_writers, Schema schema)
    : ctx_(std::move(ctx)),
      per_field_postings_writers_(std::move(postings_writers)),
      fieldnorms_writer_(std::move(fieldnorms_writer)),
      fast_field_writers_(std::move(fast_field_writers)),
      serializer_(std::move(serializer)),
      per_field_text_analyzers_(std::move(analyzers)),
      term_buffer_(Term::with_capacity(kTermBufferValueCapacity)),
      schema_(std::move(schema)) {
  // Reserved up front because one opstamp is pushed per added document.
  doc_opstamps_.reserve(kInitialOpstampsCapacity);
}

Result<SegmentWriter> SegmentWriter::for_segment(std::size_t memory_budget_in_bytes, Segment segment) {
  Schema schema = segment.schema();
  const TokenizerManager tokenizers = segment.index().tokenizers();
  const TokenizerManager fast_field_tokenizers = segment.index().fast_field_tokenizers();
  // The budget is checked before the serializer is created, so a too-small budget fails before any
  // segment serializer exists.
  auto table_size = compute_initial_table_size(memory_budget_in_bytes);
  if (!table_size) return std::unexpected(std::move(table_size.error()));

  auto serializer = SegmentSerializer::for_segment(std::move(segment), false);
  if (!serializer) return std::unexpected(std::move(serializer.error()));

  PerFieldPostingsWriter postings_writers = PerFieldPostingsWriter::for_schema(schema);

  // One analyzer per schema field, pushed in `fields()` order; `index_field` indexes this vector
  // by field id.
  std::vector<TextAnalyzer> analyzers;
  analyzers.reserve(schema.num_fields());
  for (const FieldEntry& entry : schema.fields()) {
    // Fields without text indexing options, including non-text fields, get the "default"
    // tokenizer. A tokenizer name missing from the manager fails the whole construction.
    std::string_view name = "default";
    if (const TextFieldIndexing* indexing = entry.field_type().get_index_record_options()) name = indexing->tokenizer;
    auto analyzer = tokenizers.get(name);
    if (!analyzer) return std::unexpected(SarvikError::schema_error("Error getting tokenizer for field: " + entry.name()));
    analyzers.push_back(std::move(*analyzer));
  }

  IndexingContext ctx(*table_size);
  FieldNormsWriter fieldnorms_writer = FieldNormsWriter::for_schema(schema);
  auto fast_field_writers = FastFieldsWriter::from_schema_and_tokenizer_manager(schema, fast_field_tokenizers);
  if (!fast_field_writers) return std::unexpected(std::move(fast_field_writers.error()));
  return SegmentWriter(std::move(*serializer), std::move(ctx), std::move(postings_writers), std::move(analyzers),
                       std::move(fieldnorms_writer), std::move(*fast_field_writers), std::move(schema));
}

// Runs over every value before `add_document` writes anything, so a refused document leaves all
// writers unchanged.
Result<void> SegmentWriter::check_document(const SarvikDocument& document) const {
  for (const FieldValue& field_value : document) {
    const FieldEntry& entry = schema_.get_field_entry(field_value.field);
    // A fast u64, i64 or f64 column holds numbers of its field's kind only.
    if (const auto own = forced_numeric_kind(entry); own && has_foreign_number(field_value.value, *own)) {
      return std::unexpected(expected_kind_error(entry));
    }
    // Non-indexed fields get only the fast-column number check above.
    if (!entry.is_indexed()) continue;
    const FieldType::Kind kind = entry.field_type().kind();
    if (const auto required = required_kind(kind)) {
      if (field_value.value.kind() != *required) return std::unexpected(expected_kind_error(entry));
    } else if (kind == FieldType::Kind::JsonObject) {
      if (field_value.value.kind() != OwnedValue::Kind::Object) return std::unexpected(expected_kind_error(entry));
      if (const auto leaf = unsupported_json_leaf(field_value.value)) {
        return std::unexpected(SarvikError::schema_error("not implemented: " + std::string(*leaf) +
                                                         " support in dynamic fields is not yet implemented"));
      }
    }
  }
  return {};
}

Result<void> SegmentWriter::add_document(AddOperation add_operation) {
  const SarvikDocument& document = add_operation.document;
  // The new document's id is the count of documents added so far; it becomes final only when
  // `max_doc_` is incremented at the end.
  const DocId doc_id = max_doc_;
  if (auto checked = check_document(document); !checked) return checked;

  doc_opstamps_.push_back(add_operation.opstamp);
  // Fast-field rows are numbered by the fast-field writer's own document count, and `end_document`
  // closes the row after all its values are recorded.
  const std::uint32_t row = fast_field_writers_.num_docs();
  for (const FieldValue& field_value : document) {
    if (auto recorded = fast_field_writers_.add_doc_value(row, field_value.field, field_value.value.as_value());
        !recorded) {
      return recorded;
    }
  }
  fast_field_writers_.end_document();

  // Fields are visited in ascending number, each field's values in document order.
  grouped_values_.clear();
  // `grouped_values_` is a reused member buffer of pointers into `document`, so it is valid only
  // during this call.
  for (const FieldValue& field_value : document) grouped_values_.push_back(&field_value);
  // Stable sort keeps document order within a field. For example, values for fields [2, 1, 2]
  // become [1, 2a, 2b], giving the runs [1] and [2a, 2b].
  std::ranges::stable_sort(grouped_values_, {}, [](const FieldValue* fv) { return fv->field; });
  std::span<const FieldValue* const> rest(grouped_values_);
  while (!rest.empty()) {
    const Field field = rest.front()->field;
    // Length of the run of values sharing the front value's field, found as the distance to the
    // first differing field.
    const auto run = static_cast<std::size_t>(
        std::ranges::find_if(rest, [field](const FieldValue* fv) { return fv->field != field; }) - rest.begin());
    if (auto indexed = index_field(doc_id, field, rest.first(run)); !indexed) return indexed;
    rest = rest.subspan(run);
  }

  // The whole document is stored in add order; when the index is sorted, `finalize` later reorders
  // these stored bytes.
  if (auto stored = serializer_.store_writer().store(document, schema_); !stored) {
    return std::unexpected(SarvikError::io_error(std::move(stored.error())));
  }
  // Incremented only after every step succeeds, so a failed add does not advance the doc id.
  ++max_doc_;
  return {};
}

Result<void> SegmentWriter::index_field(DocId doc, Field field, std::span<const FieldValue* const> values) {
  const FieldEntry& entry = schema_.get_field_entry(field);
  if (!entry.is_indexed()) return {};
  PostingsWriter& postings_writer = per_field_postings_writers_.get_for_field_mut(field);
  const FieldType& field_type = entry.field_type();
  // Resets the shared term buffer to this field and its value type before any term is written into
  // it.
  term_buffer_.clear_with_field_and_type(field_type.value_type(), field);

  switch (field_type.kind()) {
    case FieldType::Kind::Str: {
      // One position state spans all string values of the field, so token counting continues
      // across values. The total becomes the field's fieldnorm.
      FieldPositionState state;
      for (const FieldValue* fv : values) {
        if (const auto* text = fv->value.get_if<std::string>()) {
          BoxTokenStream stream = per_field_text_analyzers_[field.field_id()].token_stream(*text);
          postings_writer.index_text(doc, *stream, term_buffer_, ctx_, state);
        } else if (const auto* tokens = fv->value.get_if<PreTokenizedString>()) {
          PreTokenizedStream stream(*tokens);
          postings_writer.index_text(doc, stream, term_buffer_, ctx_, state);
        }
      }
      fieldnorms_writer_.record(doc, field, state.num_tokens);
      return {};
    }
    case FieldType::Kind::Facet: {
      // Each facet gets a fresh position state, and facets record no fieldnorm.
      FacetTokenizer facet_tokenizer;
      for (const FieldValue* fv : values) {
        // `check_document` has required a Facet value for indexed facet fields, so `get_if` is
        // non-null.
        FacetTokenStream stream = facet_tokenizer.token_stream(fv->value.get_if<Facet>()->encoded_str());
        FieldPositionState state;
        postings_writer.index_text(doc, stream, term_buffer_, ctx_, state);
      }
      return {};
    }
    case FieldType::Kind::JsonObject: {
      // All of the field's JSON values go to one call, sharing the field's analyzer and the
      // writer's JSON path buffer.
      std::vector<const OwnedValue*> json_values;
      json_values.reserve(values.size());
      for (const FieldValue* fv : values) json_values.push_back(&fv->value);
      return json_utils::index_json_values(doc, json_values, per_field_text_analyzers_[field.field_id()],
                                           field_type.as_json_object()->is_expand_dots_enabled(), term_buffer_,
                                           postings_writer, entry, json_path_writer_, ctx_);
    }
    case FieldType::Kind::U64:
    case FieldType::Kind::I64:
    case FieldType::Kind::F64:
    case FieldType::Kind::Bool:
    case FieldType::Kind::Date:
    case FieldType::Kind::Bytes:
    case FieldType::Kind::IpAddr: {
      for (const FieldValue* fv : values) {
        const OwnedValue& value = fv->value;
        switch (value.kind()) {
          case OwnedValue::Kind::U64: term_buffer_.set_u64(*value.get_if<std::uint64_t>()); break;
          case OwnedValue::Kind::I64: term_buffer_.set_i64(*value.get_if<std::int64_t>()); break;
          case OwnedValue::Kind::F64: term_buffer_.set_f64(*value.get_if<double>()); break;
          case OwnedValue::Kind::Bool: term_buffer_.set_bool(*value.get_if<bool>()); break;
          case OwnedValue::Kind::Date: {
            // Terms of dates keep whole seconds, truncated toward zero.
            const std::int64_t nanos = value.get_if<common::DateTime>()->into_timestamp_nanos();
            // Example: −1.5 s is −1,500,000,000 ns. Integer division gives −1, and multiplying
            // back gives −1,000,000,000 ns.
            term_buffer_.set_i64(nanos / kNanosPerSecond * kNanosPerSecond);
            break;
          }
          case OwnedValue::Kind::Bytes: term_buffer_.set_bytes(*value.get_if<OwnedValue::Bytes>()); break;
          case OwnedValue::Kind::IpAddr: term_buffer_.set_ip_addr(*value.get_if<common::Ipv6Addr>()); break;
          default: return std::unexpected(expected_kind_error(entry));  // refused by `check_document`
        }
        // Every value of these kinds is recorded at position 0.
        postings_writer.subscribe(doc, 0, term_buffer_, ctx_);
      }
      // For these kinds the fieldnorm is the number of values, not a token count.
      fieldnorms_writer_.record(doc, field, static_cast<std::uint32_t>(values.size()));
      return {};
    }
  }
  return {};
}

// Reports the pages of both arenas, plus 8 bytes per term-table bucket (the same per-bucket cost
// `compute_initial_table_size` budgets), plus the other writers' own usage.
std::size_t SegmentWriter::mem_usage() const {
  const std::size_t pages = ctx_.term_index.memory_arena().num_pages() + ctx_.arena.num_pages();
  return stacker::kPageSize * pages + 8 * ctx_.term_index.num_buckets() + fieldnorms_writer_.mem_usage() +
         fast_field_writers_.mem_usage() + serializer_.mem_usage();
}

Result<DocIdMapping> get_doc_id_mapping_from_field(const IndexSortByField& sort_by_field,
                                                   const SegmentWriter& segment_writer) {
  // The sort field is validated against the schema before any order is computed.
  if (auto checked = check_sort_field(segment_writer.segment().schema(), sort_by_field.field); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // Yields a list indexed by new doc id that holds old doc ids, in descending order when the
  // setting asks for it.
  auto new_to_old = segment_writer.fast_field_writers().sort_order(sort_by_field.field, segment_writer.max_doc(),
                                                                 sort_by_field.order == Order::Desc);
  if (!new_to_old) return std::unexpected(std::move(new_to_old.error()));
  // An order that leaves documents without a place in the new segment is refused.
  if (new_to_old->size() != segment_writer.max_doc()) {
    return std::unexpected(SarvikError::invalid_argument(std::string(kSortFieldNotNumericMessage) +
                                                         corvel::debug_quote(sort_by_field.field)));
  }
  return DocIdMapping::from_new_id_to_old_id(std::move(*new_to_old));
}

// Rvalue-qualified, so the writer is consumed and its serializer is closed at the end.
Result<std::vector<Opstamp>> SegmentWriter::finalize() && {
  // Done first, so the fieldnorms cover all `max_doc_` documents before they are serialized and
  // read back below.
  fieldnorms_writer_.pad_to_max_doc(max_doc_);

  std::optional<DocIdMapping> mapping;
  if (const auto& sort_by = segment().index().settings().sort_by_field) {
    auto built = get_doc_id_mapping_from_field(*sort_by, *this);
    if (!built) return std::unexpected(std::move(built.error()));
    mapping = std::move(*built);
  }
  // Null when the index has no sort field; the postings serializer then keeps doc ids unchanged.
  const DocIdMapping* doc_id_map = mapping ? &*mapping : nullptr;

  log_debug("remap-and-write");
  // When the serializer yields no fieldnorms serializer, nothing is written here, but the
  // fieldnorms file is still opened below.
  if (auto fieldnorms_serializer = serializer_.extract_fieldnorms_serializer()) {
    if (auto done = fieldnorms_writer_.serialize(
            std::move(*fieldnorms_serializer),
            mapping ? std::optional(mapping->iter_old_doc_ids()) : std::nullopt); !done) {
      return std::unexpected(SarvikError::io_error(std::move(done.error())));
    }
  }
  // The fieldnorms just written are read back, so this must follow their serialization and precede
  // the postings, which are serialized with these readers.
  auto fieldnorms_file = segment().open_read(SegmentFileKind::FieldNormsFile);
  if (!fieldnorms_file) return std::unexpected(SarvikError::open_read_error(std::move(fieldnorms_file.error())));
  auto fieldnorm_readers = FieldNormReaders::open(*fieldnorms_file, max_doc_);
  if (!fieldnorm_readers) return std::unexpected(std::move(fieldnorm_readers.error()));

  if (auto done = serialize_postings(ctx_, schema_, per_field_postings_writers_, *fieldnorm_readers, doc_id_map,
                                     serializer_.postings_serializer());
      !done) {
    return std::unexpected(std::move(done.error()));
  }

  log_debug("fastfield-serialize");
  std::optional<std::span<const DocId>> old_to_new;
  // Fast fields take the inverse direction of the mapping, indexed by old doc id.
  if (mapping) old_to_new = mapping->old_to_new_ids();
  if (auto done = fast_field_writers_.serialize(serializer_.fast_field_write(), old_to_new); !done) {
    return std::unexpected(std::move(done.error()));
  }

  if (mapping) {
    log_debug("resort-docstore");
    const IndexSettings& settings = segment().index().settings();
    auto store_writer = open_store_writer(segment(), SegmentFileKind::DocStoreFile, settings.docstore_compression,
                                          static_cast<std::size_t>(settings.docstore_blocksize),
                                          settings.docstore_compress_dedicated_thread);
    if (!store_writer) return std::unexpected(std::move(store_writer.error()));
    // Swaps in a writer for the final doc store file. The returned writer is the one
    // `add_document` used, and it must be closed before its temp file is opened for reading.
    StoreWriter temp_writer = serializer_.replace_store_writer(std::move(*store_writer));
    if (auto done = std::move(temp_writer).close(); !done) {
      return std::unexpected(SarvikError::io_error(std::move(done.error())));
    }
    auto temp_file = segment().open_read(SegmentFileKind::TempDocStoreFile);
    if (!temp_file) return std::unexpected(SarvikError::open_read_error(std::move(temp_file.error())));
    auto temp_store = StoreReader::open(*temp_file, 1);
    if (!temp_store) return std::unexpected(SarvikError::io_error(std::move(temp_store.error())));
    // Copies the stored bytes of each document in new-id order, so the final store follows the
    // sorted doc ids.
    for (const DocId old_doc_id : mapping->iter_old_doc_ids()) {
      auto bytes = temp_store->get_document_bytes(old_doc_id);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      if (auto done = serializer_.store_writer().store_bytes(bytes->as_slice()); !done) {
        return std::unexpected(SarvikError::io_error(std::move(done.error())));
      }
    }
  }

  log_debug("serializer-close");
  // Closed last, after every part has been written through it.
  if (auto done = std::move(serializer_).close(); !done) return std::unexpected(std::move(done.error()));

  if (!mapping) return std::move(doc_opstamps_);
  std::vector<Opstamp> remapped;
  remapped.reserve(doc_opstamps_.size());
  // Builds the opstamps as remapped[new] = doc_opstamps_[old]. For example, new-to-old [2, 0, 1]
  // with opstamps [a, b, c] gives [c, a, b].
  for (const DocId old_doc_id : mapping->iter_old_doc_ids()) remapped.push_back(doc_opstamps_[old_doc_id]);
  return remapped;
}

}  // namespace sarvik
