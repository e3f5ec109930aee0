/*
 * UTF-8 helpers: ASCII input takes plain byte paths, other text goes through ICU's properties and
 * root-locale lower-casing, and decoding reads raw bytes without validation.
 */
#include "text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "corvel/utf8.hpp"

namespace lorvex::text {

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  const auto cp = static_cast<UChar32>(c);
  // Above ASCII, the Alphabetic property or a number category (decimal, letter or other) counts.
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string to_lower(std::string_view text) {
  std::string out;
  to_lower_into(text, out);
  return out;
}

void to_lower_into(std::string_view text, std::string& out) {
  if (corvel::is_ascii(text)) {
    // The full mapping lower-cases nothing in ASCII but A-Z, and those one to one.
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return;
  }
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale applies no language-specific casing rules.
  unicode.toLower(icu::Locale::getRoot());
  // toUTF8String appends, so out is cleared first to replace its old content while keeping its
  // capacity.
  out.clear();
  unicode.toUTF8String(out);
}

CodePoint decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) -> char32_t {
    // Bytes past the end read as 0, so a truncated sequence never reads beyond the text.
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  const char32_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, "é", length 2.
  if (lead < 0xE0) return {((lead & 0x1F) << 6) | (byte(pos + 1) & 0x3F), 2};
  if (lead < 0xF0) {
    return {((lead & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F), 3};
  }
  return {((lead & 0x07) << 18) | ((byte(pos + 1) & 0x3F) << 12) | ((byte(pos + 2) & 0x3F) << 6) |
              (byte(pos + 3) & 0x3F),
          4};
}

char32_t decode_before(std::string_view text, std::size_t pos) {
  std::size_t start = pos - 1;
  // Steps back over at most three continuation bytes; for a three-byte character at bytes 0..2 and
  // pos 3, start goes 2, 1, 0.
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && pos - start < 4) {
    --start;
  }
  return decode_at(text, start).value;
}

}  // namespace lorvex::text
