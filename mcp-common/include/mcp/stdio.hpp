#pragma once
// Blocking byte streams over file descriptors (standard input and output of
// the servers): a buffered reader with line and exact-length reads, and an
// unbuffered writer that writes every byte or reports why not.
//
// Usage:
//   mcp::ignore_sigpipe();                       // once, at start-up
//   mcp::BufferedReader in(STDIN_FILENO);
//   mcp::FdWriter out(STDOUT_FILENO);
//   std::string line;
//   auto n = in.read_line(line);                 // 0 = end of input
//   auto ok = out.write_all("...");
// Neither class owns or closes its descriptor. Interrupted system calls are
// retried; every other failure is returned as an IoError.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "mcp/io_error.hpp"

namespace mcp {

/// Ignores SIGPIPE for the whole process, so writing to a closed pipe fails
/// with "Broken pipe (os error 32)" instead of killing the process.
void ignore_sigpipe();

/// A reader with an 8192-byte buffer over one file descriptor. Bytes it has
/// buffered but not yet handed out belong to the next read.
class BufferedReader {
 public:
  /// Buffer size of the servers' standard input readers.
  static constexpr std::size_t kBufferSize = 8192;

  explicit BufferedReader(int fd);
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  /// Appends to `line` the bytes up to and including the next LF, or up to the
  /// end of input, and returns how many were appended: 0 means end of input.
  /// On a failure the bytes read so far stay appended.
  [[nodiscard]] std::expected<std::size_t, IoError> read_line(std::string& line);

  /// Like read_line, but the line must be UTF-8: otherwise it fails with
  /// "stream did not contain valid UTF-8" (the line's bytes are consumed and
  /// `line` is left as it was).
  [[nodiscard]] std::expected<std::size_t, IoError> read_text_line(std::string& line);

  /// Appends exactly `count` bytes to `out`. Memory grows only as bytes arrive
  /// (a huge announced count with a short input costs only the short input);
  /// input ending first fails with "early eof".
  [[nodiscard]] std::expected<void, IoError> read_exact(std::string& out, std::uint64_t count);

 private:
  /// Refills the empty buffer; returns the number of bytes now held (0 = end of input).
  [[nodiscard]] std::expected<std::size_t, IoError> fill();

  int fd_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

/// An unbuffered writer over one file descriptor: when write_all returns,
/// the bytes have been handed to the system, so there is nothing to flush.
class FdWriter {
 public:
  explicit FdWriter(int fd);

  /// Writes every byte of `bytes`, in as many system writes as it takes.
  /// A write that accepts no byte fails with "write zero"; a system failure
  /// fails with its errno text, e.g. "Broken pipe (os error 32)". Bytes
  /// written before the failure stay written.
  [[nodiscard]] std::expected<void, IoError> write_all(std::string_view bytes);

  /// Nothing is held back, so this always succeeds; kept so that callers can
  /// say where the protocol flushes.
  [[nodiscard]] std::expected<void, IoError> flush();

 private:
  int fd_;
};

}  // namespace mcp
