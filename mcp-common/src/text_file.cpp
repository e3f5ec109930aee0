#include "mcp/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "corvel/utf8.hpp"

namespace mcp {

std::expected<std::string, IoError> read_text_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return std::unexpected(IoError::from_errno(code));
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!corvel::is_valid_utf8(content)) return std::unexpected(IoError::invalid_utf8());
  return content;
}

}  // namespace mcp
