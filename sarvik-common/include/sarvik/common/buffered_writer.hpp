#pragma once
// A buffered writer over an owned `TerminatingWrite` (the directory's
// `WritePtr` is one with an 8,192-byte buffer).

#include <cstddef>
#include <memory>
#include <vector>

#include "sarvik/common/write.hpp"

namespace sarvik::common {

/// Collects small writes into a buffer of fixed capacity and hands them on in
/// large pieces. Terminating writes out the buffer, flushes the inner writer
/// and then terminates it. Dropped unterminated, it still hands its buffered
/// bytes to the inner writer (errors ignored), but the output is not finished.
class BufferedWriter final : public TerminatingWrite {
 public:
  BufferedWriter(std::size_t capacity, std::unique_ptr<TerminatingWrite> inner);
  ~BufferedWriter() override;
  BufferedWriter(BufferedWriter&&) noexcept = default;
  BufferedWriter& operator=(BufferedWriter&&) = delete;

  [[nodiscard]] IoResult<std::size_t> write(ByteSpan bytes) override;
  [[nodiscard]] IoResult<void> write_all(ByteSpan bytes) override;
  /// Writes out the buffer, then flushes the inner writer.
  [[nodiscard]] IoResult<void> flush() override;
  [[nodiscard]] IoResult<void> terminate_ref() override;

  /// The inner writer (absent after termination).
  [[nodiscard]] TerminatingWrite* inner() { return inner_.get(); }
  /// The number of bytes waiting in the buffer.
  [[nodiscard]] std::size_t buffered_len() const { return buffer_.size(); }
  /// Takes the inner writer out without writing the buffer; the caller checks
  /// `buffered_len()` first. This writer is then spent, like a terminated one.
  [[nodiscard]] std::unique_ptr<TerminatingWrite> into_inner() && {
    buffer_.clear();
    return std::move(inner_);
  }

 private:
  IoResult<void> flush_buffer();

  std::size_t capacity_;
  std::vector<std::uint8_t> buffer_;
  std::unique_ptr<TerminatingWrite> inner_;
};

}  // namespace sarvik::common
