/*
 * Opens the files a new or merged segment is written to, and closes them in a fixed order.
 * for_segment creates a document store writer plus writers for fast fields, field norms, and the
 * term dictionary, postings and positions. Callers may take out the field-norms serializer or swap
 * in another store writer before close consumes the serializer.
 */
#include "sarvik/indexer/segment_serializer.hpp"

#include <memory>
#include <utility>

namespace sarvik {

// A failure to open the file comes back as an open-write error, and a failure to create the store
// writer as an I/O error.
Result<StoreWriter> open_store_writer(const Segment& segment, SegmentFileKind kind, Compressor compressor,
                                      std::size_t block_size, bool dedicated_thread) {
  auto file = segment.open_write(kind);
  if (!file) return std::unexpected(SarvikError::open_write_error(std::move(file.error())));
  auto writer = StoreWriter::create(std::make_unique<WritePtr>(std::move(*file)), compressor, block_size,
                                    dedicated_thread);
  if (!writer) return std::unexpected(SarvikError::io_error(std::move(writer.error())));
  return std::move(*writer);
}

// Merged segments, and new segments of an index without a sort field, write straight to the final
// document store using the index's compression and block size.
Result<SegmentSerializer> SegmentSerializer::for_segment(Segment segment, bool is_in_merge) {
  const IndexSettings& settings = segment.index().settings();
  // A sorted index re-orders the documents of a new segment when it is
  // finalised, so they first go to a temporary store that is cheap to read back.
  auto store_writer =
      settings.sort_by_field.has_value() && !is_in_merge
          ? open_store_writer(segment, SegmentFileKind::TempDocStoreFile, kTempStoreCompressor, kTempStoreBlockSize,
                              settings.docstore_compress_dedicated_thread)
          : open_store_writer(segment, SegmentFileKind::DocStoreFile, settings.docstore_compression,
                              static_cast<std::size_t>(settings.docstore_blocksize),
                              settings.docstore_compress_dedicated_thread);
  if (!store_writer) return std::unexpected(std::move(store_writer.error()));

  // Each open that fails returns at once. The files opened before it are dropped along with their
  // writers.
  auto fast = segment.open_write(SegmentFileKind::FastFieldsFile);
  if (!fast) return std::unexpected(SarvikError::open_write_error(std::move(fast.error())));
  auto fieldnorms = segment.open_write(SegmentFileKind::FieldNormsFile);
  if (!fieldnorms) return std::unexpected(SarvikError::open_write_error(std::move(fieldnorms.error())));

  auto terms = segment.open_write(SegmentFileKind::TermDictionaryFile);
  if (!terms) return std::unexpected(SarvikError::open_write_error(std::move(terms.error())));
  auto postings = segment.open_write(SegmentFileKind::PostingsFile);
  if (!postings) return std::unexpected(SarvikError::open_write_error(std::move(postings.error())));
  auto positions = segment.open_write(SegmentFileKind::PositionsFile);
  if (!positions) return std::unexpected(SarvikError::open_write_error(std::move(positions.error())));
  // The term dictionary, postings and positions files go to one serializer, which also receives
  // the schema.
  InvertedIndexSerializer postings_serializer(std::move(*terms), std::move(*postings), std::move(*positions),
                                              segment.schema());

  return SegmentSerializer(std::move(segment), std::move(*store_writer), std::move(*fast),
                           FieldNormsSerializer(std::move(*fieldnorms)), std::move(postings_serializer));
}

std::optional<FieldNormsSerializer> SegmentSerializer::extract_fieldnorms_serializer() {
  // After this call the serializer holds no field-norms writer, so close skips that step, and a
  // second call returns empty.
  std::optional<FieldNormsSerializer> taken = std::move(fieldnorms_serializer_);
  fieldnorms_serializer_.reset();
  return taken;
}

// The serializer must hold a store writer when this is called. The previous writer is returned
// without being closed, and the caller takes it over.
StoreWriter SegmentSerializer::replace_store_writer(StoreWriter store_writer) {
  StoreWriter old = std::move(*store_writer_);
  store_writer_.emplace(std::move(store_writer));
  return old;
}

Result<void> SegmentSerializer::close() && {
  // Closes field norms, fast fields, postings and the store in that order, and returns at the
  // first error. Each part is taken out of its optional before it is closed.
  if (fieldnorms_serializer_) {
    FieldNormsSerializer fieldnorms = std::move(*fieldnorms_serializer_);
    fieldnorms_serializer_.reset();
    if (auto done = std::move(fieldnorms).close(); !done) return std::unexpected(SarvikError::io_error(done.error()));
  }
  {
    WritePtr fast = std::move(*fast_field_write_);
    fast_field_write_.reset();
    // Terminating writes out the buffer and flushes the file before the footer.
    if (auto done = common::terminate(std::move(fast)); !done) {
      return std::unexpected(SarvikError::io_error(done.error()));
    }
  }
  {
    InvertedIndexSerializer postings = std::move(*postings_serializer_);
    postings_serializer_.reset();
    if (auto done = std::move(postings).close(); !done) return std::unexpected(SarvikError::io_error(done.error()));
  }
  StoreWriter store = std::move(*store_writer_);
  store_writer_.reset();
  if (auto done = std::move(store).close(); !done) return std::unexpected(SarvikError::io_error(done.error()));
  return {};
}

}  // namespace sarvik
