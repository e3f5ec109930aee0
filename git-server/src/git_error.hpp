#pragma once
// The text a client sees for a failed libgit2 call: the library's message,
// then "; class={Name} ({n})" for classes 1..34 and "; code={Name} ({n})" for
// the named error codes.

#include <string>

#include "corvel/text.hpp"

namespace tandrel {

/// Text of libgit2's last error on this thread, for a call that returned `code`.
[[nodiscard]] std::string git_failure_text(int code);

/// Text form of a failure given by its three parts.
[[nodiscard]] std::string git_failure_text(const std::string& message, int klass, int code);

/// The failure of handing libgit2 a text with a NUL byte in it.
inline constexpr const char* kNulByteText =
    "data contained a nul byte that could not be represented as a string";

/// True when a text holds a NUL byte, and so fails with kNulByteText.
using corvel::has_nul;

}  // namespace tandrel
