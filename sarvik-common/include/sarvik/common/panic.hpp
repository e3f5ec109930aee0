#pragma once
// Broken internal invariants stop the process with a message; bytes from
// files never reach these paths (they have fallible forms instead).

#include <string>
#include <string_view>

namespace sarvik::common {

/// Writes `message` and a newline to standard error and aborts the process.
[[noreturn]] void panic(std::string_view message);

/// Stops the process with "assertion failed: <text>" when `condition` is false.
inline void check(bool condition, std::string_view text) {
  if (!condition) [[unlikely]] {
    panic(std::string("assertion failed: ").append(text));
  }
}

}  // namespace sarvik::common
