/*
 * Provides blocking, unbuffered-output I/O on raw file descriptors. BufferedReader keeps the
 * unread bytes of its last read() in buffer_ between begin_ and end_. read_line, read_text_line
 * and read_exact all consume from that same window, so calls can be mixed on one stream, for
 * example header lines followed by an exact-length body. FdWriter writes straight through,
 * retrying partial writes and EINTR. ignore_sigpipe makes a write to a closed pipe fail with an
 * error instead of ending the process.
 */
#include "mcp/stdio.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "corvel/utf8.hpp"

namespace mcp {

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

BufferedReader::BufferedReader(int fd) : fd_(fd) {}

// The window is emptied before reading, so after an error no stale bytes remain. The result is the
// byte count, with 0 meaning end of input.
std::expected<std::size_t, IoError> BufferedReader::fill() {
  begin_ = 0;
  end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n >= 0) {
      end_ = static_cast<std::size_t>(n);
      return end_;
    }
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
}

// Appends up to and including the next '\n' and returns the number of bytes appended. With
// "ab\ncd" buffered, it takes 3 bytes and leaves "cd". At end of input it returns whatever was
// appended, 0 if nothing was; on an error, bytes already appended stay in `line`.
std::expected<std::size_t, IoError> BufferedReader::read_line(std::string& line) {
  std::size_t appended = 0;
  for (;;) {
    if (begin_ == end_) {
      auto filled = fill();
      if (!filled) return std::unexpected(filled.error());
      if (*filled == 0) return appended;  // end of input
    }
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf = std::memchr(start, '\n', available);
    const std::size_t take =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : available;
    line.append(start, take);
    begin_ += take;
    appended += take;
    if (lf != nullptr) return appended;
  }
}

// On failure the bytes appended by this call are removed from `line`, but they stay consumed from
// the reader. Only the new part is validated.
std::expected<std::size_t, IoError> BufferedReader::read_text_line(std::string& line) {
  const std::size_t old_size = line.size();
  auto n = read_line(line);
  if (!n) {
    line.resize(old_size);
    return n;
  }
  if (!corvel::is_valid_utf8(std::string_view(line).substr(old_size))) {
    line.resize(old_size);
    return std::unexpected(IoError::invalid_utf8());
  }
  return n;
}

std::expected<void, IoError> BufferedReader::read_exact(std::string& out, std::uint64_t count) {
  // Appending chunk by chunk lets the string grow with the bytes that really
  // arrive; the announced count is never reserved up front.
  while (count > 0) {
    if (begin_ == end_) {
      auto filled = fill();
      if (!filled) return std::unexpected(filled.error());
      // Bytes appended before an early end of input stay in `out`.
      if (*filled == 0) return std::unexpected(IoError::early_eof());
    }
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - begin_));
    out.append(buffer_.data() + begin_, take);
    begin_ += take;
    count -= take;
  }
  return {};
}

FdWriter::FdWriter(int fd) : fd_(fd) {}

std::expected<void, IoError> FdWriter::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    // Treated as an error so that a descriptor which accepts nothing cannot cause an endless loop.
    if (n == 0) return std::unexpected(IoError::write_zero());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Does nothing because write_all never buffers.
std::expected<void, IoError> FdWriter::flush() { return {}; }

}  // namespace mcp
