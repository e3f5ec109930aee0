#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sarvik::tokenizer_utf8 {

/// One decoded character: its code point and how many bytes it took. A byte that
/// does not start a well-formed sequence decodes as U+FFFD of length 1.
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

inline constexpr char32_t kReplacement = 0xFFFD;

/// Decodes the character at `pos` (which must be below `text.size()`), never
/// reading past the end of `text`.
[[nodiscard]] inline Decoded decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    return {b0, 1, true};
  }
  const std::size_t rest = text.size() - pos;
  const auto cont = [&](std::size_t i) { return (byte(pos + i) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (rest >= 2 && cont(1)) {
      return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (byte(pos + 1) & 0x3F)), 2, true};
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (rest >= 3 && cont(1) && cont(2)) {
      const char32_t cp = ((b0 & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F);
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        return {cp, 3, true};
      }
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (rest >= 4 && cont(1) && cont(2) && cont(3)) {
      const char32_t cp = ((b0 & 0x07) << 18) | ((byte(pos + 1) & 0x3F) << 12) | ((byte(pos + 2) & 0x3F) << 6) |
                          (byte(pos + 3) & 0x3F);
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        return {cp, 4, true};
      }
    }
  }
  return {kReplacement, 1, false};
}

/// Appends the UTF-8 form of a valid code point.
inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace sarvik::tokenizer_utf8
