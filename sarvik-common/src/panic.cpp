/*
 * Writes the message and a newline to stderr, flushes it, and aborts without unwinding, so no
 * destructors run.
 */
#include "sarvik/common/panic.hpp"

#include <cstdio>
#include <cstdlib>

namespace sarvik::common {

void panic(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace sarvik::common
