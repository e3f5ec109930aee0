#pragma once
// `SegmentReader`: the read side of one committed segment: per-field inverted
// index readers (built on first use and cached), field norms, the fast fields,
// the document store and the set of documents still alive.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "sarvik/common/bitset.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/core/field.hpp"
#include "sarvik/core/opstamp.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/fastfield/alive_bitset.hpp"
#include "sarvik/fastfield/fast_field_readers.hpp"
#include "sarvik/fieldnorm/fieldnorm_reader.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/index/segment_id.hpp"
#include "sarvik/postings/inverted_index_reader.hpp"
#include "sarvik/schema/index_record_option.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/store/store_reader.hpp"

namespace sarvik {

/// The alive documents of a segment in ascending order.
class DocIdsAlive {
 public:
  /// The next alive document; none at the end.
  [[nodiscard]] std::optional<DocId> next();

 private:
  friend class SegmentReader;
  explicit DocIdsAlive(DocId max_doc) : max_doc_(max_doc) {}
  explicit DocIdsAlive(const AliveBitSet& alive) : alive_(alive), iter_(alive_->iter_alive().begin()) {}

  std::optional<AliveBitSet> alive_;
  std::optional<common::BitSetIterator> iter_;
  DocId next_ = 0;
  DocId max_doc_ = 0;
};

/// Opened once, then immutable but for the inverted index cache. Copies share
/// everything; any number of threads may use it. Readers and slices taken
/// from it keep the files mapped after it is gone.
class SegmentReader {
 public:
  /// `open_with_custom_alive_set` without a custom set.
  [[nodiscard]] static Result<SegmentReader> open(const Segment& segment);
  /// Opens, in this order: ".term" and ".store" and ".idx" (a missing file is
  /// `OpenReadError`, a damaged composite index `IoError`), ".pos" (when it
  /// cannot be opened, an empty composite file), ".fast" (a damaged columnar
  /// trailer or directory is `IoError`, a row count other than `max_doc`
  /// `DataCorruption`), ".fieldnorm", and,
  /// when the meta counts deleted documents, its ".del" file (checked against
  /// `max_doc`). The alive set is the intersection of the file's and
  /// `custom_alive`, which must have `max_doc` as its maximum value.
  [[nodiscard]] static Result<SegmentReader> open_with_custom_alive_set(const Segment& segment,
                                                                        std::optional<AliveBitSet> custom_alive);

  /// The field's inverted index reader. A field that is not indexed (a
  /// warning is logged) or has no postings in this segment gives a new empty
  /// reader; a field with postings but no term dictionary or positions
  /// sub-file is `DataCorruption`; a damaged term dictionary or postings
  /// sub-file is `IoError`. Non-empty readers are cached.
  [[nodiscard]] Result<std::shared_ptr<const InvertedIndexReader>> inverted_index(Field field) const;
  /// The field's norms; a field without them in this segment is `SchemaError`
  /// "Field norm not found for field \"<name>\". Was the field set to record
  /// norm during indexing?".
  [[nodiscard]] Result<FieldNormReader> get_fieldnorms_reader(Field field) const;
  /// A store reader caching up to `cache_num_blocks` blocks; a damaged store is `IoError`.
  [[nodiscard]] Result<StoreReader> store_reader(std::size_t cache_num_blocks) const;
  /// The alive documents in ascending order.
  [[nodiscard]] DocIdsAlive doc_ids_alive() const;

  [[nodiscard]] const SegmentId& segment_id() const { return inner_->segment_id; }
  /// Documents in the segment, deleted ones included.
  [[nodiscard]] DocId max_doc() const { return inner_->max_doc; }
  /// Alive documents.
  [[nodiscard]] DocId num_docs() const { return inner_->num_docs; }
  [[nodiscard]] DocId num_deleted_docs() const { return max_doc() - num_docs(); }
  [[nodiscard]] bool has_deletes() const { return num_deleted_docs() > 0; }
  /// The opstamp of the meta's deletes, also when they count 0 documents.
  [[nodiscard]] std::optional<Opstamp> delete_opstamp() const { return inner_->delete_opstamp; }
  [[nodiscard]] const std::optional<AliveBitSet>& alive_bitset() const { return inner_->alive_bitset; }
  /// The segment's fast fields (the columns of its ".fast" file).
  [[nodiscard]] const FastFieldReaders& fast_fields() const { return inner_->fast_fields; }
  /// The ".fast" file's body, as merges read it.
  [[nodiscard]] const common::FileSlice& fast_fields_file() const { return inner_->fast_fields_file; }
  [[nodiscard]] const FieldNormReaders& fieldnorms_readers() const { return inner_->fieldnorm_readers; }
  [[nodiscard]] const Schema& schema() const { return inner_->schema; }

 private:
  struct Cache;
  struct Inner {
    std::shared_ptr<Cache> cache;
    SegmentId segment_id;
    std::optional<Opstamp> delete_opstamp;
    DocId max_doc = 0;
    DocId num_docs = 0;
    CompositeFile termdict_composite;
    CompositeFile postings_composite;
    CompositeFile positions_composite;
    common::FileSlice fast_fields_file;
    FastFieldReaders fast_fields;
    FieldNormReaders fieldnorm_readers;
    common::FileSlice store_file;
    std::optional<AliveBitSet> alive_bitset;
    Schema schema;
  };
  explicit SegmentReader(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<const Inner> inner_;
};

/// The documents alive in both sets; one set when only one is given. Two sets
/// must describe the same segment (same maximum value): a broken invariant otherwise.
[[nodiscard]] std::optional<AliveBitSet> intersect_alive_bitset(std::optional<AliveBitSet> left,
                                                                std::optional<AliveBitSet> right);

/// What postings a field keeps when read: its indexing options' record option
/// for text and JSON fields (none without indexing options), "basic" for facet
/// fields and for indexed fields of the other kinds, none otherwise.
[[nodiscard]] std::optional<IndexRecordOption> field_record_option_for_reading(const FieldEntry& entry);

}  // namespace sarvik
