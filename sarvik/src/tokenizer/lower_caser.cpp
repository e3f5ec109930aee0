#include "sarvik/tokenizer/lower_caser.hpp"

#include <array>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "corvel/utf8.hpp"

namespace sarvik {
namespace {

/// Appends the full lowercase mapping of one non-ASCII code point. The code point
/// is lower-cased on its own, so no context rule (final sigma) can apply; the
/// root locale applies no language rule.
void append_lowercase_code_point(char32_t cp, std::string& out) {
  std::array<UChar, 2> source{};
  int32_t source_length = 0;
  UBool error = false;
  U16_APPEND(source.data(), source_length, 2, static_cast<UChar32>(cp), error);
  // Full lowercase mappings are at most three UTF-16 units long.
  std::array<UChar, 8> lower{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), source.data(),
                                      source_length, "", &status);
  if (error || U_FAILURE(status) || length > static_cast<int32_t>(lower.size())) {
    corvel::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(lower.data(), i, length, c);
    corvel::append_utf8(out, static_cast<char32_t>(c));
  }
}

}  // namespace

void append_lowercase(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char byte = text[pos];
    if (static_cast<unsigned char>(byte) < 0x80) {
      out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : byte);
      ++pos;
      continue;
    }
    const corvel::Utf8Char c = corvel::decode_utf8(text, pos);
    if (c.valid) {
      append_lowercase_code_point(c.code_point, out);
      pos += c.length;
    } else {
      out.push_back(byte);  // a byte that starts no character is kept as it is
      ++pos;
    }
  }
}

}  // namespace sarvik
