#pragma once
// `SegmentSerializer`: the open file writers of one segment being written
// (document store, fast fields, field norms, terms, postings, positions) and
// the order in which `close` finishes them.

#include <cstddef>
#include <optional>

#include "sarvik/core/error.hpp"
#include "sarvik/directory/directory.hpp"
#include "sarvik/fieldnorm/fieldnorm_writer.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/store/store_writer.hpp"

namespace sarvik {

/// Compressor of the temporary store a sorted index writes while indexing;
/// the documents are recompressed when they are re-ordered.
inline constexpr Compressor kTempStoreCompressor = Compressor::None;
/// Block size of that temporary store, in bytes.
inline constexpr std::size_t kTempStoreBlockSize = 16000;

/// Owned by the one segment writer or merger that writes the segment; one
/// thread at a time. Dropped without `close`, its files stay unfinished.
class SegmentSerializer {
 public:
  /// Opens, in this order, the store (".store.temp" with `kTempStoreCompressor`
  /// and `kTempStoreBlockSize` when the index is sorted and this is not a
  /// merge, else ".store" with the index's store settings), ".fast",
  /// ".fieldnorm", then ".term", ".idx" and ".pos". A file that cannot be
  /// created is `OpenWriteError`; a store writer whose compressor thread
  /// cannot start is `IoError`. Files opened before a failure are dropped
  /// unfinished.
  [[nodiscard]] static Result<SegmentSerializer> for_segment(Segment segment, bool is_in_merge);

  SegmentSerializer(SegmentSerializer&&) noexcept = default;

  [[nodiscard]] const Segment& segment() const { return segment_; }
  [[nodiscard]] Segment& segment_mut() { return segment_; }
  [[nodiscard]] StoreWriter& store_writer() { return *store_writer_; }
  /// The ".fast" file, into which the columnar file is written.
  [[nodiscard]] WritePtr& fast_field_write() { return *fast_field_write_; }
  [[nodiscard]] InvertedIndexSerializer& postings_serializer() { return *postings_serializer_; }
  /// Takes the field norms serializer out (once; none afterwards). `close`
  /// then leaves ".fieldnorm" to whoever took it.
  [[nodiscard]] std::optional<FieldNormsSerializer> extract_fieldnorms_serializer();
  /// Puts `store_writer` in place of the current one and returns the old one.
  [[nodiscard]] StoreWriter replace_store_writer(StoreWriter store_writer);

  /// Bytes held by the store writer's current block and its offsets.
  [[nodiscard]] std::size_t mem_usage() const { return store_writer_->mem_usage(); }

  /// Finishes, in this order: ".fieldnorm" (when still held), ".fast", the
  /// three postings files, the store. The first failure is returned as
  /// `IoError`; the components after it are dropped unfinished.
  [[nodiscard]] Result<void> close() &&;

 private:
  SegmentSerializer(Segment segment, StoreWriter store_writer, WritePtr fast_field_write,
                    FieldNormsSerializer fieldnorms_serializer, InvertedIndexSerializer postings_serializer)
      : segment_(std::move(segment)),
        store_writer_(std::move(store_writer)),
        fast_field_write_(std::move(fast_field_write)),
        fieldnorms_serializer_(std::move(fieldnorms_serializer)),
        postings_serializer_(std::move(postings_serializer)) {}

  Segment segment_;
  // Optionals only so the members can be moved out one by one in `close`.
  std::optional<StoreWriter> store_writer_;
  std::optional<WritePtr> fast_field_write_;
  std::optional<FieldNormsSerializer> fieldnorms_serializer_;
  std::optional<InvertedIndexSerializer> postings_serializer_;
};

/// A store writer on the segment's file of `kind` (".store" or ".store.temp").
/// `OpenWriteError` when the file cannot be created, `IoError` when the
/// compressor thread cannot start.
[[nodiscard]] Result<StoreWriter> open_store_writer(const Segment& segment, SegmentFileKind kind,
                                                    Compressor compressor, std::size_t block_size,
                                                    bool dedicated_thread);

}  // namespace sarvik
