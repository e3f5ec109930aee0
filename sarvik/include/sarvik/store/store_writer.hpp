#pragma once
// `StoreWriter`: appends documents to a new ".store" file in `DocId` order,
// in blocks that are compressed one by one, optionally on a dedicated thread
// ("docstore-compressor-thread"), and stacks whole stores at merge time.
//
// ".store" body (the managed directory appends its file footer after it):
// | part       | content                                                |
// |------------|--------------------------------------------------------|
// | data area  | the stored blocks back to back from offset 0           |
// |            | (compressors.hpp)                                      |
// | skip index | from the footer's offset (skip_index.hpp)              |
// | footer     | the last 28 bytes (footer.hpp)                         |
//
// Uncompressed block of k >= 1 documents (what decompression gives back):
// | field         | size     | content                                        |
// |---------------|----------|------------------------------------------------|
// | documents     | variable | document 0 .. k-1 in the binary document codec |
// | start offsets | 4 x k    | u32 LE start of each document in the block     |
// | count         | 4        | u32 LE k                                       |
// A document runs to the next one's start; the last one to the offsets.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/schema/document/sarvik_document.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/store/compressors.hpp"
#include "sarvik/store/store_reader.hpp"

namespace sarvik {

/// The name of the compressor thread (the system sees its first 15 bytes).
inline constexpr const char* kDocStoreCompressorThreadName = "docstore-compressor-thread";
/// Messages that may wait for the compressor thread before the writer blocks.
inline constexpr std::size_t kCompressorChannelCapacity = 3;
/// Bytes the flush rule counts per document for the offsets appended to a block.
inline constexpr std::size_t kBlockBytesPerDoc = 8;

namespace store_detail {
class BlockCompressor;
}  // namespace store_detail

/// Writes one document store. Must be closed to produce a valid file; a
/// writer dropped unclosed leaves an unfinished file (with a compressor
/// thread, the thread closes what it received and is joined).
class StoreWriter {
 public:
  /// A writer into `writer` (the segment file's managed writer). With
  /// `dedicated_thread` the compressor thread starts here; failing to start
  /// it is the error.
  [[nodiscard]] static common::IoResult<StoreWriter> create(std::unique_ptr<common::TerminatingWrite> writer,
                                                            Compressor compressor, std::size_t block_size,
                                                            bool dedicated_thread);
  StoreWriter(StoreWriter&&) noexcept;
  StoreWriter& operator=(StoreWriter&&) noexcept;
  ~StoreWriter();

  /// Appends a document's stored fields (encoded with the document codec).
  /// An encoding failure leaves the current block as it was.
  [[nodiscard]] common::IoResult<void> store(const SarvikDocument& document, const Schema& schema);
  /// Appends a document already in the binary document codec.
  [[nodiscard]] common::IoResult<void> store_bytes(common::ByteSpan document_bytes);
  /// Appends every block of `reader`'s store, unchanged, after the blocks
  /// written so far (the current block is sent first). A store of another
  /// compressor is refused (invalid input); a store whose checkpoints do not
  /// cover its data area contiguously is refused as invalid data.
  [[nodiscard]] common::IoResult<void> stack(const StoreReader& reader);
  /// Sends the last block, writes the skip index and the footer, and
  /// terminates the file. With a compressor thread, waits for it and returns
  /// its failure if it had one.
  [[nodiscard]] common::IoResult<void> close() &&;

  /// Bytes held by the current block and its start offsets (capacities).
  [[nodiscard]] std::size_t mem_usage() const;

 private:
  StoreWriter(std::unique_ptr<store_detail::BlockCompressor> compressor, std::size_t block_size);
  // Sends the block when its bytes plus 8 per document exceed the block size.
  [[nodiscard]] common::IoResult<void> check_flush_block();
  [[nodiscard]] common::IoResult<void> send_current_block_to_compressor();

  std::size_t block_size_;
  std::vector<std::uint8_t> current_block_;
  std::vector<std::uint32_t> doc_pos_;
  std::unique_ptr<store_detail::BlockCompressor> block_compressor_;
};

}  // namespace sarvik
