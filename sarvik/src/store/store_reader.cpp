/*
 * Opens a doc store file and fetches documents from it. open reads the footer and splits the body
 * at the skip index offset into the data area and the skip index. It can also set up an LRU cache
 * of decompressed blocks keyed by block start. A lookup seeks the skip index for the block holding
 * the document, reads and decompresses that block through the cache, and uses the block's trailing
 * offset table to slice out the document's bytes. RawDocIterator walks the finest checkpoints in
 * order, reading each block once, and yields every document's bytes, or only those in an alive
 * set.
 */
#include "sarvik/store/store_reader.hpp"

#include <atomic>
#include <mutex>
#include <string>

#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/lru_cache.hpp"
#include "sarvik/schema/document/codec.hpp"
#include "sarvik/store/footer.hpp"

namespace sarvik {

namespace {

SarvikError lookup_failure(DocId doc) {
  return SarvikError::invalid_argument("Failed to lookup Doc #" + std::to_string(doc) + ".");
}

SarvikError corrupted_block(const std::string& what) {
  return SarvikError::data_corruption(DataCorruption::comment_only("doc store block corrupted: " + what));
}

}  // namespace

// Shared state of a reader; the cache and its counters are mutable so const lookups can update
// them.
struct StoreReader::Inner {
  Decompressor decompressor{Compressor::None};
  common::FileSlice data = common::FileSlice::empty();
  SkipIndex skip_index;
  // Absent when the reader was opened with a cache of 0 blocks.
  mutable std::optional<common::LruCache<std::uint64_t, common::OwnedBytes>> cache;
  // Guards only the cache: the LRU is touched under the lock, while decompression runs outside it.
  mutable std::mutex cache_mutex;
  mutable std::atomic<std::uint64_t> cache_hits{0};
  mutable std::atomic<std::uint64_t> cache_misses{0};
};

// A decompressed block ends with a 4-byte document count, preceded by one 4-byte start offset per
// document. Each document runs to the next offset, and the last one to the start of the offset
// table. For example, a 30-byte block with count 2 keeps its count at bytes 26..30 and its offsets
// at 18..26, so its last document ends at byte 18.
Result<common::ByteRange> block_read_index(common::ByteSpan block, std::uint32_t position) {
  if (block.size() < 4) return std::unexpected(corrupted_block("shorter than its document count"));
  const auto count = common::load_le<std::uint32_t>(block.data() + block.size() - 4);
  // A position equal to count is the end of the block and is reported as EOF; a position beyond it
  // is a caller error.
  if (position > count) return std::unexpected(SarvikError::internal_error("Attempted to read doc from wrong block"));
  if (position == count) return std::unexpected(SarvikError(common::IoError::unexpected_eof()));
  const std::uint64_t offsets_len = std::uint64_t{count} * 4;
  // Computed in 64 bits so a huge corrupt count cannot wrap the size check.
  if (offsets_len > block.size() - 4) return std::unexpected(corrupted_block("too short for its start offsets"));
  const std::size_t offsets_start = block.size() - 4 - static_cast<std::size_t>(offsets_len);
  const std::uint8_t* offsets = block.data() + offsets_start;
  const std::uint64_t start = common::load_le<std::uint32_t>(offsets + 4 * std::size_t{position});
  const std::uint64_t end = position + 1 < count ? common::load_le<std::uint32_t>(offsets + 4 * (std::size_t{position} + 1))
                                                 : offsets_start;
  if (start > end || end > offsets_start) return std::unexpected(corrupted_block("document offsets out of range"));
  return common::ByteRange{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
}

common::IoResult<StoreReader> StoreReader::open(const common::FileSlice& store_file, std::size_t cache_num_blocks) {
  auto footer = DocStoreFooter::extract_footer(store_file);
  if (!footer) return std::unexpected(footer.error());
  const auto& [doc_store_footer, body] = *footer;
  // An offset past the body is rejected as corrupt data before the split is attempted.
  if (doc_store_footer.offset > body.len()) {
    return std::unexpected(common::IoError::invalid_data(
        "doc store corrupted: skip index offset " + std::to_string(doc_store_footer.offset) + " past the body of " +
        std::to_string(body.len()) + " bytes"));
  }
  auto [data, skip_index_slice] = body.split(static_cast<std::size_t>(doc_store_footer.offset));
  auto skip_index_bytes = skip_index_slice.read_bytes();
  if (!skip_index_bytes) return std::unexpected(skip_index_bytes.error());
  auto skip_index = SkipIndex::open(std::move(*skip_index_bytes));
  if (!skip_index) return std::unexpected(skip_index.error());
  auto inner = std::make_shared<Inner>();
  inner->decompressor = doc_store_footer.decompressor;
  inner->data = std::move(data);
  inner->skip_index = std::move(*skip_index);
  // A cache size of 0 leaves the cache absent, so every read goes to the file.
  if (cache_num_blocks > 0) inner->cache.emplace(cache_num_blocks);
  return StoreReader(std::move(inner));
}

// Blocks are cached by byte_start. A hit returns the cached block without any range check. A miss
// is counted, then the stored range is read, decompressed and inserted into the cache.
common::IoResult<common::OwnedBytes> StoreReader::read_block(const Checkpoint& checkpoint) const {
  const Inner& in = *inner_;
  if (in.cache) {
    std::optional<common::OwnedBytes> hit;
    {
      std::lock_guard lock(in.cache_mutex);
      // The lock is held only for the lookup, so two threads missing the same block both
      // decompress it and both put it.
      hit = in.cache->get(checkpoint.byte_start);
    }
    if (hit) {
      in.cache_hits.fetch_add(1, std::memory_order_relaxed);
      return std::move(*hit);
    }
  }
  in.cache_misses.fetch_add(1, std::memory_order_relaxed);
  // Ranges come from stored checkpoints, so they are checked against the data area before reading.
  if (checkpoint.byte_start > checkpoint.byte_end || checkpoint.byte_end > in.data.len()) {
    return std::unexpected(common::IoError::unexpected_eof());
  }
  auto stored = in.data.read_bytes_slice(
      {static_cast<std::size_t>(checkpoint.byte_start), static_cast<std::size_t>(checkpoint.byte_end)});
  if (!stored) return std::unexpected(stored.error());
  auto block = in.decompressor.decompress(*stored);
  if (!block) return std::unexpected(block.error());
  if (in.cache) {
    std::lock_guard lock(in.cache_mutex);
    in.cache->put(checkpoint.byte_start, *block);
  }
  return block;
}

Result<common::OwnedBytes> StoreReader::get_document_bytes(DocId doc) const {
  // A store without documents has no layers; its seek answer names no block.
  if (inner_->skip_index.num_layers() == 0) return std::unexpected(lookup_failure(doc));
  auto checkpoint = inner_->skip_index.seek(doc);
  // seek returns the first checkpoint ending after doc; a doc below that checkpoint's start falls
  // in a gap between checkpoints and cannot be found.
  if (!checkpoint || doc < checkpoint->doc_start) return std::unexpected(lookup_failure(doc));
  auto block = read_block(*checkpoint);
  if (!block) return std::unexpected(SarvikError(std::move(block.error())));
  // The position inside the block is the document's distance from the block's first document.
  auto range = block_read_index(block->as_slice(), doc - checkpoint->doc_start);
  if (!range) return std::unexpected(std::move(range.error()));
  return block->slice(*range);
}

Result<SarvikDocument> StoreReader::get(DocId doc) const {
  auto bytes = get_document_bytes(doc);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto document = deserialize_document(bytes->as_slice());
  if (!document) return std::unexpected(SarvikError::deserialize_error(std::move(document.error())));
  return std::move(*document);
}

RawDocIterator StoreReader::iter_raw(const common::ReadOnlyBitSet* alive) const { return RawDocIterator(*this, alive); }

LayerRange StoreReader::checkpoints() const { return inner_->skip_index.checkpoints(); }
Decompressor StoreReader::decompressor() const { return inner_->decompressor; }
const common::FileSlice& StoreReader::data_slice() const { return inner_->data; }
const SkipIndex& StoreReader::skip_index() const { return inner_->skip_index; }

// Relaxed loads read the two counters separately, so the pair need not come from one instant.
CacheStats StoreReader::cache_stats() const {
  return CacheStats{inner_->cache_hits.load(std::memory_order_relaxed),
                    inner_->cache_misses.load(std::memory_order_relaxed)};
}

RawDocIterator::RawDocIterator(const StoreReader& reader, const common::ReadOnlyBitSet* alive)
    : reader_(reader), alive_(alive) {
  // The end is the last checkpoint's doc end (0 without documents).
  for (const Checkpoint& c : reader_.checkpoints()) last_ = c.doc_end;
  // The first block is read at once, so a freshly built iterator may already hold a read error.
  cursor_ = reader_.checkpoints().begin();
  load_block();
}

// Moves to the next checkpoint and reads its block; past the last checkpoint, checkpoint_ becomes
// empty. A read error is kept in block_ and reported only when a document of that block is
// requested.
void RawDocIterator::load_block() {
  if (cursor_.done()) {
    checkpoint_.reset();
    return;
  }
  checkpoint_ = *cursor_;
  ++cursor_;
  block_ = reader_.read_block(*checkpoint_);
}

std::optional<Result<common::OwnedBytes>> RawDocIterator::next() {
  while (!ended_ && doc_ < last_) {
    const DocId doc = doc_;
    // Checkpoints without documents are passed over; a block is read once.
    while (checkpoint_ && doc >= checkpoint_->doc_end) load_block();
    if (!checkpoint_ || doc < checkpoint_->doc_start) {
      // The checkpoints do not cover this document: the store is damaged and
      // nothing after it can be located.
      ended_ = true;
      return Result<common::OwnedBytes>(std::unexpected(SarvikError::data_corruption(DataCorruption::comment_only(
          "the current checkpoint in the doc store iterator is none, this should never happen"))));
    }
    ++doc_;
    // doc_ has already advanced, so a skipped document does not stall the iterator.
    if (alive_ != nullptr && !alive_->contains(doc)) {
      // No document at or past the set's end is alive.
      if (doc >= alive_->max_value()) ended_ = true;
      continue;
    }
    // A block that failed to read is reported for each alive document in it, keeping the error's
    // kind.
    if (!block_) {
      return Result<common::OwnedBytes>(std::unexpected(SarvikError(
          common::IoError::custom(block_.error().kind(), "error when reading block in doc store"))));
    }
    auto range = block_read_index(block_->as_slice(), doc - checkpoint_->doc_start);
    if (!range) return Result<common::OwnedBytes>(std::unexpected(std::move(range.error())));
    return Result<common::OwnedBytes>(block_->slice(*range));
  }
  return std::nullopt;
}

}  // namespace sarvik
