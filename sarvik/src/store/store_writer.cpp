/*
 * Collects serialized documents into one uncompressed block and records where each document
 * starts. When the block plus its offset table would grow past block_size_, it hands the block to
 * a block compressor. Before the handoff, each document's start is appended as a little-endian
 * u32, followed by the document count. create builds a compressor that either runs on the caller's
 * thread or is started on a dedicated thread. stack and close flush the pending block first, so
 * the compressor receives blocks in the order documents were stored.
 */
#include "sarvik/store/store_writer.hpp"

#include <limits>
#include <string>

#include "block_compressor.hpp"
#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/schema/document/codec.hpp"

namespace sarvik {

namespace {

common::IoError block_too_large(std::size_t len) {
  return common::IoError::custom(common::IoErrorKind::InvalidInput,
                                 "doc store block of " + std::to_string(len) +
                                     " bytes is too large: document offsets are 32-bit");
}

}  // namespace

common::IoResult<StoreWriter> StoreWriter::create(std::unique_ptr<common::TerminatingWrite> writer,
                                                  Compressor compressor, std::size_t block_size,
                                                  bool dedicated_thread) {
  auto impl = std::make_unique<store_detail::BlockCompressorImpl>(compressor, std::move(writer));
  // Without a dedicated thread, compression and writing happen inside each call that flushes a
  // block.
  if (!dedicated_thread) return StoreWriter(std::move(impl), block_size);
  auto threaded = store_detail::DedicatedThreadBlockCompressorImpl::start(std::move(impl));
  // A failed start is returned as is, and the writer passed in goes with the discarded compressor.
  if (!threaded) return std::unexpected(threaded.error());
  return StoreWriter(std::move(*threaded), block_size);
}

StoreWriter::StoreWriter(std::unique_ptr<store_detail::BlockCompressor> compressor, std::size_t block_size)
    : block_size_(block_size), block_compressor_(std::move(compressor)) {}

StoreWriter::StoreWriter(StoreWriter&&) noexcept = default;
StoreWriter& StoreWriter::operator=(StoreWriter&&) noexcept = default;
StoreWriter::~StoreWriter() = default;

common::IoResult<void> StoreWriter::store(const SarvikDocument& document, const Schema& schema) {
  // Starts are stored as u32, so once the block holds more than 2^32 - 1 bytes no further document
  // can be recorded.
  const std::size_t start = current_block_.size();
  if (start > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(block_too_large(start));
  BinaryDocumentSerializer serializer(current_block_, schema);
  if (auto r = serializer.serialize_doc(document); !r) {
    // Truncating to the old size drops any partial output from the failed serialization, and
    // doc_pos_ was not touched yet, so the block stays consistent.
    current_block_.resize(start);
    return r;
  }
  doc_pos_.push_back(static_cast<std::uint32_t>(start));
  return check_flush_block();
}

common::IoResult<void> StoreWriter::store_bytes(common::ByteSpan document_bytes) {
  const std::size_t start = current_block_.size();
  if (start > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(block_too_large(start));
  // The bytes are copied unchanged, so they must already be in the form the serializer would
  // produce.
  doc_pos_.push_back(static_cast<std::uint32_t>(start));
  current_block_.insert(current_block_.end(), document_bytes.begin(), document_bytes.end());
  return check_flush_block();
}

common::IoResult<void> StoreWriter::check_flush_block() {
  // The check runs after the append, so a block can exceed block_size_ by up to one document plus
  // its offset.
  if (current_block_.size() + doc_pos_.size() * kBlockBytesPerDoc > block_size_) {
    return send_current_block_to_compressor();
  }
  return {};
}

common::IoResult<void> StoreWriter::send_current_block_to_compressor() {
  // With no documents nothing is written, so a close right after a flush adds no empty block.
  if (doc_pos_.empty()) return {};
  // For two documents starting at 0 and 40, the trailer is the u32 values 0, 40 and then 2.
  for (std::uint32_t pos : doc_pos_) common::append_le<std::uint32_t>(current_block_, pos);
  const auto num_docs = static_cast<std::uint32_t>(doc_pos_.size());
  common::append_le<std::uint32_t>(current_block_, num_docs);
  auto result = block_compressor_->compress_block_and_write(current_block_, num_docs);
  // The buffers are cleared even when the write failed, so a failed block is not retried.
  current_block_.clear();
  doc_pos_.clear();
  return result;
}

common::IoResult<void> StoreWriter::stack(const StoreReader& reader) {
  if (auto r = send_current_block_to_compressor(); !r) return r;
  return block_compressor_->stack(reader);
}

common::IoResult<void> StoreWriter::close() && {
  if (auto r = send_current_block_to_compressor(); !r) return r;
  return block_compressor_->close();
}

std::size_t StoreWriter::mem_usage() const {
  // Capacity rather than size is counted, since the buffers keep their allocation after clear.
  return current_block_.capacity() + doc_pos_.capacity() * sizeof(std::uint32_t);
}

}  // namespace sarvik
