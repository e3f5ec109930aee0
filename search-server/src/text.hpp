#pragma once
// Text helpers over UTF-8 that the tools need beyond mcp/text.hpp: Unicode
// lower-casing, the letter-or-digit test of whole-word matching, stepping over
// characters, and the white-space class of the regular expressions.

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvex::text {

/// A regular-expression character class of exactly the Unicode White_Space
/// characters. The regex engine's own \s knows only ASCII white space, so the
/// patterns spell the class out with this.
inline constexpr std::string_view kWhiteSpaceClass =
    R"([\t\n\x{0B}\x{0C}\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])";

/// True for ASCII letters and digits and every character that Unicode classes
/// as alphabetic or numeric.
[[nodiscard]] bool is_alphanumeric(char32_t c);

/// The text in lower case by the full Unicode mapping (lengths may change).
[[nodiscard]] std::string to_lower(std::string_view text);
/// The same into `out` (its old content replaced), which keeps its storage
/// for the next text. An ASCII text maps only A-Z, byte for byte, without
/// the Unicode tables.
void to_lower_into(std::string_view text, std::string& out);

/// The code point starting at byte `pos` of valid UTF-8 text and its length in
/// bytes. `pos` must be a character boundary before the end.
struct CodePoint {
  char32_t value;
  std::size_t length;
};
[[nodiscard]] CodePoint decode_at(std::string_view text, std::size_t pos);

/// The code point that ends right before byte `pos` (> 0) of valid UTF-8 text.
[[nodiscard]] char32_t decode_before(std::string_view text, std::size_t pos);

}  // namespace lorvex::text
