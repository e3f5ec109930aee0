/*
 * Buffers writes in a byte vector of up to capacity_ bytes before passing them to an owned
 * TerminatingWrite. A write that would overflow the buffer flushes it first, and a write at least
 * as large as the capacity bypasses the buffer. flush empties the buffer and then flushes the
 * inner writer. terminate_ref flushes, terminates the inner writer and drops it, so every later
 * call fails the inner_ check.
 */
#include "sarvik/common/buffered_writer.hpp"

#include "sarvik/common/panic.hpp"

namespace sarvik::common {

BufferedWriter::BufferedWriter(std::size_t capacity, std::unique_ptr<TerminatingWrite> inner)
    : capacity_(capacity), inner_(std::move(inner)) {
  buffer_.reserve(capacity_);
}

// Flushes leftover bytes with the error discarded, so callers that need the result must call flush
// or terminate_ref first.
BufferedWriter::~BufferedWriter() {
  if (inner_ && !buffer_.empty()) (void)flush_buffer();
}

IoResult<void> BufferedWriter::flush_buffer() {
  if (buffer_.empty()) return {};
  auto r = inner_->write_all(buffer_);
  buffer_.clear();
  return r;
}

IoResult<std::size_t> BufferedWriter::write(ByteSpan bytes) {
  check(inner_ != nullptr, "writer is not terminated");
  // Flushing first keeps byte order. With capacity 8, 5 buffered bytes and a 4-byte write, the 5
  // bytes go out, and then the 4 bytes are buffered.
  if (buffer_.size() + bytes.size() > capacity_) {
    if (auto r = flush_buffer(); !r) return std::unexpected(r.error());
  }
  // The direct path returns the inner writer's count, which may cover only part of bytes.
  if (bytes.size() >= capacity_) return inner_->write(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return bytes.size();
}

IoResult<void> BufferedWriter::write_all(ByteSpan bytes) {
  check(inner_ != nullptr, "writer is not terminated");
  if (buffer_.size() + bytes.size() > capacity_) {
    if (auto r = flush_buffer(); !r) return r;
  }
  if (bytes.size() >= capacity_) return inner_->write_all(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

IoResult<void> BufferedWriter::flush() {
  check(inner_ != nullptr, "writer is not terminated");
  if (auto r = flush_buffer(); !r) return r;
  return inner_->flush();
}

// inner_ is reset even when terminate fails, so the writer cannot be used again either way.
IoResult<void> BufferedWriter::terminate_ref() {
  check(inner_ != nullptr, "writer is not terminated");
  if (auto r = flush(); !r) return r;
  auto result = inner_->terminate_ref();
  inner_.reset();
  return result;
}

}  // namespace sarvik::common
