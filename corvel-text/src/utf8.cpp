/*
 * Checks and converts UTF-8 byte strings. is_ascii and is_valid_utf8 skip eight bytes at a time
 * while every byte is below 0x80, and is_valid_utf8 falls back to decode_utf8 at each byte that is
 * not. to_lossy_utf8 copies each valid decoded character and writes U+FFFD for each rejected
 * piece. append_utf8 encodes one code point into one to four bytes.
 */
#include "corvel/utf8.hpp"

#include <cstring>

namespace corvel {

namespace {

// Whether the eight bytes at `at` are all below 0x80.
bool eight_ascii_bytes(const char* at) {
  // Only the top bit of each byte is set, so the AND is zero exactly when no byte of the word is
  // 0x80 or above.
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::uint64_t word = 0;
  // memcpy reads the eight bytes at any alignment, and byte order does not matter because every
  // byte is masked the same way.
  std::memcpy(&word, at, sizeof word);
  return (word & kHighBits) == 0;
}

}  // namespace

bool is_ascii(std::string_view bytes) {
  std::size_t pos = 0;
  // pos never passes bytes.size(), so the subtraction cannot wrap. Any bytes left after the last
  // full word are checked one at a time below.
  for (; bytes.size() - pos >= 8; pos += 8) {
    if (!eight_ascii_bytes(bytes.data() + pos)) return false;
  }
  for (; pos < bytes.size(); ++pos) {
    if (static_cast<std::uint8_t>(bytes[pos]) >= 0x80) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    // Eight ASCII bytes at a time, the common case of notes and messages.
    if (bytes.size() - pos >= 8 && eight_ascii_bytes(bytes.data() + pos)) {
      pos += 8;
      continue;
    }
    if (static_cast<std::uint8_t>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    // Reached only at a byte of 0x80 or above, so decode_utf8 is asked only about multi-byte
    // characters or stray bytes.
    const Utf8Char c = decode_utf8(bytes, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

std::string to_lossy_utf8(std::string_view bytes) {
  std::string out;
  // Reserves the input size. Replacements can make the output longer: one 0xFF byte becomes three
  // bytes.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = decode_utf8(bytes, pos);
    if (c.valid) {
      out.append(bytes.substr(pos, c.length));
    } else {
      out.append("\xEF\xBF\xBD");  // U+FFFD
    }
    // pos also moves by c.length when the piece is invalid, so each rejected piece gives exactly
    // one U+FFFD.
    pos += c.length;
  }
  return out;
}

// The encoded length depends on the range of cp. For example, U+00E9 takes two bytes: 0xE9>>6 is
// 3, giving 0xC3, and 0xE9&0x3F is 0x29, giving 0xA9.
void append_utf8(std::string& out, char32_t cp) {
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

}  // namespace corvel
