#pragma once
// `StoreReader`: random access by `DocId` and raw iteration over a ".store"
// file, with an LRU cache of decompressed blocks shared by every thread that
// reads the segment. The file and block layouts are in store_writer.hpp.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "sarvik/common/bitset.hpp"
#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/schema/document/sarvik_document.hpp"
#include "sarvik/store/compressors.hpp"
#include "sarvik/store/skip_index.hpp"

namespace sarvik {

/// How `read_block` calls were answered so far.
struct CacheStats {
  std::uint64_t cache_hits = 0;
  std::uint64_t cache_misses = 0;
  friend bool operator==(const CacheStats&, const CacheStats&) = default;
};

/// The byte range of document `position` inside a decompressed `block`.
/// position > count: `InternalError` "Attempted to read doc from wrong block";
/// position = count: `IoError` "failed to fill whole buffer"; a block too short
/// for its offsets, or offsets outside the block or going backwards:
/// `DataCorruption`.
[[nodiscard]] Result<common::ByteRange> block_read_index(common::ByteSpan block, std::uint32_t position);

class RawDocIterator;

/// An opened document store. Copies share the store and its cache; every
/// method may be called from several threads at once.
class StoreReader {
 public:
  /// Opens a store body (the managed file without its file footer), caching
  /// up to `cache_num_blocks` decompressed blocks (none when 0). A damaged
  /// footer or skip index is an error (see `DocStoreFooter`, `SkipIndex`).
  [[nodiscard]] static common::IoResult<StoreReader> open(const common::FileSlice& store_file,
                                                          std::size_t cache_num_blocks);

  /// The decompressed block of a layer-0 checkpoint, through the cache. A
  /// byte range outside the data area is unexpected end of input.
  [[nodiscard]] common::IoResult<common::OwnedBytes> read_block(const Checkpoint& checkpoint) const;
  /// The bytes of document `doc` in the binary document codec, a view of the
  /// cached block. A document the store does not hold (also any document of
  /// an empty store) is `InvalidArgument` "Failed to lookup Doc #{doc}."; a
  /// block that cannot be read is `IoError`; see `block_read_index`.
  [[nodiscard]] Result<common::OwnedBytes> get_document_bytes(DocId doc) const;
  /// Document `doc` decoded; damaged document bytes are `DeserializeError`.
  [[nodiscard]] Result<SarvikDocument> get(DocId doc) const;
  /// Iterates the documents' bytes; `alive` (kept by the caller) marks the
  /// documents to yield, null for all.
  [[nodiscard]] RawDocIterator iter_raw(const common::ReadOnlyBitSet* alive = nullptr) const;

  /// The checkpoints of the data blocks, in order.
  [[nodiscard]] LayerRange checkpoints() const;
  [[nodiscard]] Decompressor decompressor() const;
  /// The compressed blocks, back to back.
  [[nodiscard]] const common::FileSlice& data_slice() const;
  [[nodiscard]] const SkipIndex& skip_index() const;
  [[nodiscard]] CacheStats cache_stats() const;

 private:
  struct Inner;
  explicit StoreReader(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const Inner> inner_;
};

/// The bytes of every document of a store, alive ones only when a bit set
/// is given, in `DocId` order. Each block is read once. After a block that
/// cannot be read every one of its documents gives the error ("error when
/// reading block in doc store"); a consumer normally stops at the first
/// error. Documents the checkpoints do not cover (a damaged skip index) give
/// one `DataCorruption` and end the iteration.
class RawDocIterator {
 public:
  /// The next document's bytes; none at the end.
  [[nodiscard]] std::optional<Result<common::OwnedBytes>> next();

 private:
  friend class StoreReader;
  RawDocIterator(const StoreReader& reader, const common::ReadOnlyBitSet* alive);
  void load_block();

  StoreReader reader_;
  const common::ReadOnlyBitSet* alive_;
  LayerCursor cursor_;
  DocId doc_ = 0;
  DocId last_ = 0;
  bool ended_ = false;
  std::optional<Checkpoint> checkpoint_;
  // The current block, or the kind of the error that reading it gave.
  common::IoResult<common::OwnedBytes> block_ = common::OwnedBytes();
};

}  // namespace sarvik
