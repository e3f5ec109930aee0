/*
 * Reads a whole file as UTF-8 text. read_text_file opens the path, rejects anything that is not a
 * regular file or a folder, delegates the reading to read_text and closes the descriptor on every
 * path. read_text reads until end of input and rejects the content if it is not valid UTF-8.
 */
#include "mcp/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "corvel/utf8.hpp"

namespace mcp {

std::expected<std::string, IoError> read_text_file(const std::string& path) {
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer; such files are then rejected by the
  // type check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  struct stat st{};
  std::expected<std::string, IoError> content;
  if (::fstat(fd, &st) != 0) {
    content = std::unexpected(IoError::from_errno(errno));
  } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {  // a folder fails in read()
    content = std::unexpected(IoError{IoErrorKind::InvalidInput, 0, std::string(kNotRegularFile)});
  } else {
    content = read_text(fd);
  }
  ::close(fd);
  return content;
}

std::expected<std::string, IoError> read_text(int fd) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  // Validation runs on the whole content, so a character split across two reads is not rejected.
  if (!corvel::is_valid_utf8(content)) return std::unexpected(IoError::invalid_utf8());
  return content;
}

}  // namespace mcp
