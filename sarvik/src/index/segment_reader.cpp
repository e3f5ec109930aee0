/*
 * Opens every file of one segment and serves readers over them. open reads the term dictionary,
 * postings, positions, fast fields, field norms, doc store and delete file. It checks these
 * against the meta's max_doc and merges the on-disk delete bits with any caller-given alive set.
 * The result is kept in one shared Inner, so copies of a SegmentReader share the files and one
 * inverted-index cache. Per-field inverted index readers are built lazily on first request and
 * cached behind a shared mutex; field norm and store readers are made on each call.
 */
#include "sarvik/index/segment_reader.hpp"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "corvel/debug_quote.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/core/log.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kSegmentReaderLog = "sarvik::index::segment_reader";

Result<CompositeFile> open_composite(const Segment& segment, SegmentFileKind kind) {
  auto file = segment.open_read(kind);
  // Failing to open the file and failing to parse it as a composite file are reported as different
  // error kinds.
  if (!file) return std::unexpected(SarvikError::open_read_error(std::move(file.error())));
  auto composite = CompositeFile::open(*file);
  if (!composite) return std::unexpected(SarvikError::io_error(std::move(composite.error())));
  return std::move(*composite);
}

SarvikError missing_sub_file(const std::string& field_name, std::string_view what) {
  return SarvikError::data_corruption(DataCorruption::comment_only(
      "Failed to open field " + corvel::debug_quote(field_name) + "'s " + std::string(what) +
      " in the composite file. Has the schema been modified?"));
}

}  // namespace

// Maps each field to its built inverted index reader. Readers are handed out as shared pointers,
// so they stay valid after the cache changes.
struct SegmentReader::Cache {
  std::shared_mutex lock;
  std::unordered_map<Field, std::shared_ptr<const InvertedIndexReader>> readers;
};

std::optional<DocId> DocIdsAlive::next() {
  // With an alive set, yields only its alive docs. Without one, yields 0 to max_doc - 1, so
  // max_doc 3 gives 0, 1 and 2 and then nullopt.
  if (iter_) return iter_->next();
  if (next_ >= max_doc_) return std::nullopt;
  return next_++;
}

std::optional<IndexRecordOption> field_record_option_for_reading(const FieldEntry& entry) {
  const FieldType& field_type = entry.field_type();
  switch (field_type.kind()) {
    case FieldType::Kind::Str:
    case FieldType::Kind::JsonObject:
      // Text and JSON fields read with the record option of their indexing settings. They have
      // none when those settings are absent, meaning the field is not indexed.
      if (const TextFieldIndexing* indexing = field_type.get_index_record_options()) return indexing->record;
      return std::nullopt;
    // Facets are always read with Basic, whatever is_indexed says.
    case FieldType::Kind::Facet: return IndexRecordOption::Basic;
    default: return entry.is_indexed() ? std::optional(IndexRecordOption::Basic) : std::nullopt;
  }
}

std::optional<AliveBitSet> intersect_alive_bitset(std::optional<AliveBitSet> left, std::optional<AliveBitSet> right) {
  if (left && right) {
    // Both sets must cover the same doc range; a mismatch fails the check rather than being
    // intersected.
    common::check(left->bitset().max_value() == right->bitset().max_value(),
                  "assertion failed: alive bit sets of one segment have the same max_value");
    return intersect_alive_bitsets(std::move(*left), std::move(*right));
  }
  // With one set, that set is used; with neither, the result is nullopt, meaning every doc is
  // alive.
  return left ? std::move(left) : std::move(right);
}

Result<SegmentReader> SegmentReader::open(const Segment& segment) { return open_with_custom_alive_set(segment, {}); }

Result<SegmentReader> SegmentReader::open_with_custom_alive_set(const Segment& segment,
                                                                std::optional<AliveBitSet> custom_alive) {
  const SegmentMeta& meta = segment.meta();
  auto termdict = open_composite(segment, SegmentFileKind::TermDictionaryFile);
  if (!termdict) return std::unexpected(std::move(termdict.error()));
  auto store_file = segment.open_read(SegmentFileKind::DocStoreFile);
  if (!store_file) return std::unexpected(SarvikError::open_read_error(std::move(store_file.error())));
  auto postings = open_composite(segment, SegmentFileKind::PostingsFile);
  if (!postings) return std::unexpected(std::move(postings.error()));

  // Positions are optional: if the file can't be opened, an empty composite is used and the open
  // error is dropped. A file that opens but fails to parse is still an error.
  CompositeFile positions = CompositeFile::empty();
  if (auto positions_file = segment.open_read(SegmentFileKind::PositionsFile)) {
    auto opened = CompositeFile::open(*positions_file);
    if (!opened) return std::unexpected(SarvikError::io_error(std::move(opened.error())));
    positions = std::move(*opened);
  }

  auto fast_fields_file = segment.open_read(SegmentFileKind::FastFieldsFile);
  if (!fast_fields_file) return std::unexpected(SarvikError::open_read_error(std::move(fast_fields_file.error())));
  auto fast_fields = FastFieldReaders::open(*fast_fields_file, segment.schema());
  if (!fast_fields) return std::unexpected(SarvikError::io_error(std::move(fast_fields.error())));
  // Columns are read for every document of the segment: they must cover exactly those.
  if (fast_fields->columnar().row_count() != meta.max_doc()) {
    return std::unexpected(SarvikError::data_corruption(DataCorruption(
        segment.relative_path(SegmentFileKind::FastFieldsFile),
        "fast fields of " + std::to_string(fast_fields->columnar().row_count()) + " rows in a segment of " +
            std::to_string(meta.max_doc()) + " documents")));
  }

  auto fieldnorms_file = segment.open_read(SegmentFileKind::FieldNormsFile);
  if (!fieldnorms_file) return std::unexpected(SarvikError::open_read_error(std::move(fieldnorms_file.error())));
  auto fieldnorm_readers = FieldNormReaders::open(*fieldnorms_file, meta.max_doc());
  if (!fieldnorm_readers) return std::unexpected(std::move(fieldnorm_readers.error()));

  std::optional<AliveBitSet> file_alive;
  // The delete file is read only when the meta records deletes, so its name comes from the meta's
  // own delete opstamp.
  if (meta.has_deletes()) {
    auto delete_file = segment.open_read(SegmentFileKind::DeleteBitSetFile);
    if (!delete_file) return std::unexpected(SarvikError::open_read_error(std::move(delete_file.error())));
    auto bytes = delete_file->read_bytes();
    if (!bytes) return std::unexpected(SarvikError::io_error(std::move(bytes.error())));
    auto alive = AliveBitSet::open(std::move(*bytes), meta.max_doc());
    if (!alive) return std::unexpected(std::move(alive.error()));
    file_alive = std::move(*alive);
  }

  auto inner = std::make_shared<Inner>(Inner{
      .cache = std::make_shared<Cache>(),
      .segment_id = meta.id(),
      .delete_opstamp = meta.delete_opstamp(),
      .max_doc = meta.max_doc(),
      .num_docs = meta.max_doc(),
      .termdict_composite = std::move(*termdict),
      .postings_composite = std::move(*postings),
      .positions_composite = std::move(positions),
      .fast_fields_file = std::move(*fast_fields_file),
      .fast_fields = std::move(*fast_fields),
      .fieldnorm_readers = std::move(*fieldnorm_readers),
      .store_file = std::move(*store_file),
      .alive_bitset = intersect_alive_bitset(std::move(file_alive), std::move(custom_alive)),
      .schema = segment.schema(),
  });
  if (inner->alive_bitset) inner->num_docs = inner->alive_bitset->num_alive_docs();
  return SegmentReader(std::move(inner));
}

Result<std::shared_ptr<const InvertedIndexReader>> SegmentReader::inverted_index(Field field) const {
  {
    // The fast path takes only a shared lock. Its scope ends before the reader is built, so
    // building never holds the lock.
    std::shared_lock read(inner_->cache->lock);
    if (auto found = inner_->cache->readers.find(field); found != inner_->cache->readers.end()) return found->second;
  }
  const FieldEntry& entry = inner_->schema.get_field_entry(field);
  const std::optional<IndexRecordOption> record_option = field_record_option_for_reading(entry);
  if (!record_option) {
    log::emit(log::Level::Warn, kSegmentReaderLog, "Field " + corvel::debug_quote(entry.name()) + " does not seem indexed.");
  }
  const std::optional<common::FileSlice> postings = inner_->postings_composite.open_read(field);
  // An unindexed field, or one with no postings sub-file, gets an empty reader. That reader is not
  // cached, so the same work is done on every call.
  if (!record_option || !postings) {
    return std::make_shared<const InvertedIndexReader>(
        InvertedIndexReader::empty(record_option.value_or(IndexRecordOption::Basic)));
  }
  const std::optional<common::FileSlice> terms = inner_->termdict_composite.open_read(field);
  // Postings exist but the term dictionary or positions sub-file is missing, which is reported as
  // corruption rather than as an empty field.
  if (!terms) return std::unexpected(missing_sub_file(entry.name(), "term dictionary"));
  const std::optional<common::FileSlice> positions = inner_->positions_composite.open_read(field);
  if (!positions) return std::unexpected(missing_sub_file(entry.name(), "positions"));

  auto term_dictionary = TermDictionary::open(*terms);
  if (!term_dictionary) return std::unexpected(SarvikError::io_error(std::move(term_dictionary.error())));
  auto reader = InvertedIndexReader::open(std::move(*term_dictionary), *postings, *positions, *record_option);
  if (!reader) return std::unexpected(SarvikError::io_error(std::move(reader.error())));
  auto shared = std::make_shared<const InvertedIndexReader>(std::move(*reader));

  // Two threads that miss together each build a reader. The later insert_or_assign replaces the
  // earlier one in the cache, but each caller keeps the reader it built.
  std::unique_lock write(inner_->cache->lock);
  inner_->cache->readers.insert_or_assign(field, shared);
  return shared;
}

Result<FieldNormReader> SegmentReader::get_fieldnorms_reader(Field field) const {
  auto reader = inner_->fieldnorm_readers.field_reader(field);
  if (!reader) return std::unexpected(std::move(reader.error()));
  // The outer result is an I/O failure. An empty inner value means the field has no norms, which
  // is reported as a schema error.
  if (!*reader) {
    return std::unexpected(SarvikError::schema_error(
        "Field norm not found for field " + corvel::debug_quote(inner_->schema.get_field_name(field)) +
        ". Was the field set to record norm during indexing?"));
  }
  return std::move(**reader);
}

Result<StoreReader> SegmentReader::store_reader(std::size_t cache_num_blocks) const {
  // Opens a new store reader on each call, with a block cache of the size given.
  auto reader = StoreReader::open(inner_->store_file, cache_num_blocks);
  if (!reader) return std::unexpected(SarvikError::io_error(std::move(reader.error())));
  return std::move(*reader);
}

DocIdsAlive SegmentReader::doc_ids_alive() const {
  if (inner_->alive_bitset) return DocIdsAlive(*inner_->alive_bitset);
  return DocIdsAlive(inner_->max_doc);
}

}  // namespace sarvik
