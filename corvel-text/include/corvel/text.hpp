#pragma once
// Small text helpers for bytes from a peer or a file: Unicode white-space
// trimming and the NUL test.

#include <string_view>

namespace corvel {

/// `text` without Unicode white space (White_Space property: tab, LF, VT, FF,
/// CR, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
/// U+205F, U+3000) at either end. Bytes that are not valid UTF-8 are never
/// trimmed.
[[nodiscard]] std::string_view trim_whitespace(std::string_view text);

/// True when `bytes` holds a NUL byte: a text no C-string interface (system
/// calls, libgit2) can be handed whole.
[[nodiscard]] inline bool has_nul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

}  // namespace corvel
