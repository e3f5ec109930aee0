/*
 * Decodes UTF-8 one step at a time with decode_at, which accepts only the well-formed byte ranges.
 * is_valid_utf8, to_lossy_utf8 and trim_whitespace all walk their input in these steps. An
 * ill-formed step advances by the length of its maximal ill-formed subpart, so to_lossy_utf8
 * writes one U+FFFD per subpart and resynchronises on the next byte.
 */
#include "mcp/text.hpp"

#include <cstdint>

namespace mcp {
namespace {

/// One step of UTF-8 decoding: a code point and its length, or (when
/// `valid` is false) the length of the maximal ill-formed subpart.
struct Decoded {
  char32_t code_point = 0;
  // These defaults, as returned by `{}`, mean one invalid byte, which is the result for a byte
  // that cannot start a sequence.
  std::size_t length = 1;
  bool valid = false;
};

// Requires pos < bytes.size().
Decoded decode_at(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need = 0;
  char32_t cp = 0;
  // Only the second byte has a narrowed range; every later byte must be 0x80..0xBF.
  std::uint8_t low = 0x80;   // allowed range of the second byte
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
    // Stray continuation bytes, the overlong leads 0xC0 and 0xC1, and 0xF5..0xFF start no
    // sequence.
    return {};
  }

  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    // A sequence cut off at the end counts the bytes seen so far: a trailing "\xE2\x82" gives
    // length 2, invalid.
    if (pos + len >= bytes.size()) return {0, len, false};
    const std::uint8_t b = byte(pos + len);
    const std::uint8_t lo = k == 0 ? low : 0x80;
    const std::uint8_t hi = k == 0 ? high : 0xBF;
    // The offending byte is not counted, so it is decoded again as the next step. "\xE2A" gives
    // length 1, invalid, and then 'A'.
    if (b < lo || b > hi) return {0, len, false};
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return {cp, len, true};
}

// Matches the Unicode White_Space property: ASCII tab through carriage return, space, NEL, NBSP,
// U+1680, U+2000..U+200A, the line and paragraph separators, U+202F, U+205F and U+3000.
bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

std::string to_lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded d = decode_at(bytes, pos);
    if (d.valid) {
      out.append(bytes.substr(pos, d.length));
    } else {
      out.append("\xEF\xBF\xBD");  // U+FFFD
    }
    pos += d.length;
  }
  return out;
}

std::string_view trim_whitespace(std::string_view text) {
  std::size_t pos = 0;
  std::size_t begin = text.size();
  std::size_t end = 0;
  while (pos < text.size()) {
    const Decoded d = decode_at(text, pos);
    if (!(d.valid && is_white_space(d.code_point))) {
      if (begin == text.size()) begin = pos;
      end = pos + d.length;
    }
    pos += d.length;
  }
  // If `begin` never moved, the text was empty or all white space.
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

}  // namespace mcp
