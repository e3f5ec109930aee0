#pragma once
// UTF-8, decoded and checked in one place: the decoding step, validation,
// lossy decoding and encoding of a code point.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvel {

/// U+FFFD, the stand-in for bytes that are not UTF-8.
inline constexpr char32_t kReplacementChar = 0xFFFD;

/// One step of UTF-8 decoding. When `valid`, `code_point` is the character and
/// `length` (1 to 4) its byte count; otherwise `code_point` is U+FFFD and
/// `length` (1 to 3) is the length of the maximal ill-formed subpart.
struct Utf8Char {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

/// Decodes the character at `pos` (below `text.size()`), never reading past
/// the end of `text`: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] inline Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need = 0;
  char32_t cp = 0;
  std::uint8_t low = 0x80;  // allowed range of the second byte
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacementChar, 1, false};
  }

  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (pos + len >= text.size()) return {kReplacementChar, len, false};
    const std::uint8_t b = byte(pos + len);
    if (b < (k == 0 ? low : 0x80) || b > (k == 0 ? high : 0xBF)) return {kReplacementChar, len, false};
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return {cp, len, true};
}

/// True when every byte is below 0x80 (so the text is ASCII, each byte a
/// character of its own).
[[nodiscard]] bool is_ascii(std::string_view bytes);

/// True when `bytes` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);
[[nodiscard]] inline bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  return is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

/// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD, one
/// replacement per maximal ill-formed subpart (the usual lossy decoding).
[[nodiscard]] std::string to_lossy_utf8(std::string_view bytes);

/// Appends the UTF-8 form of `code_point` (at most U+10FFFF; a surrogate gets
/// its three-byte form, which validation then refuses).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace corvel
