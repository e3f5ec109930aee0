#pragma once
// The quoted debug form of a text or path, as diagnostics and error texts show it.

#include <string>
#include <string_view>

namespace corvel {

/// `text` in double quotes: quotation mark, backslash, \t \r \n and \0
/// escaped by a backslash, other control characters and DEL as \u{hex},
/// well-formed UTF-8 as it is, and any other byte as \xNN (upper-case hex).
[[nodiscard]] std::string debug_quote(std::string_view text);

}  // namespace corvel
