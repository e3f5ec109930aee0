#include "mcp/startup.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mcp {

std::optional<std::string> current_directory() {
  // Paths beyond this are not a vault anyone runs a server in.
  constexpr std::size_t kMaxPath = std::size_t{1} << 20;
  std::string buffer(4096, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE || buffer.size() >= kMaxPath) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

bool has_argument(int argc, const char* const* argv, std::string_view flag) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && flag == argv[i]) return true;
  }
  return false;
}

}  // namespace mcp
