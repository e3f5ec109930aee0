#include "corvel/os_error.hpp"

#include <cstring>

namespace corvel {

std::string os_error_message(int code) {
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  return std::string(strerror_r(code, buf, sizeof buf));
}

std::string os_error_text(int code) { return os_error_message(code) + " (os error " + std::to_string(code) + ")"; }

}  // namespace corvel
