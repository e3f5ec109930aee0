#include "corvel/text.hpp"

#include "corvel/utf8.hpp"

namespace corvel {
namespace {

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

// White space below 0x80: tab, LF, VT, FF, CR, space.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The whole text decoded from its start: the general case.
std::string_view trim_decoding(std::string_view text) {
  std::size_t pos = 0;
  std::size_t begin = text.size();
  std::size_t end = 0;
  while (pos < text.size()) {
    const Utf8Char c = decode_utf8(text, pos);
    if (!(c.valid && is_white_space(c.code_point))) {
      if (begin == text.size()) begin = pos;
      end = pos + c.length;
    }
    pos += c.length;
  }
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  // Most texts begin and end in ASCII, and a byte below 0x80 is a character of
  // its own wherever it stands, so their ends are found without decoding.
  std::size_t begin = 0;
  while (begin < text.size() && is_ascii_white_space(text[begin])) ++begin;
  if (begin == text.size()) return text.substr(0, 0);
  if (static_cast<unsigned char>(text[begin]) >= 0x80) return trim_decoding(text);
  std::size_t end = text.size();
  while (is_ascii_white_space(text[end - 1])) --end;
  if (static_cast<unsigned char>(text[end - 1]) >= 0x80) return trim_decoding(text);
  return text.substr(begin, end - begin);
}

}  // namespace corvel
