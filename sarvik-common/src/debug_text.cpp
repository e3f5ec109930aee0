#include "sarvik/common/debug_text.hpp"

#include <cstdint>
#include <cstdio>

#include "utf8_sequence.hpp"

namespace sarvik::common {

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const auto b = static_cast<std::uint8_t>(c);
    char buf[16];
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\0': out += "\\0"; ++i; continue;
      default: break;
    }
    if (b < 0x20 || b == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u{%x}", b);
      out += buf;
      ++i;
      continue;
    }
    const std::size_t n = detail::utf8_sequence_len(text, i);
    // A length of 0 marks a byte that does not start a valid sequence. Only that one byte is
    // escaped, and scanning resumes at the next byte.
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  out.push_back('"');
  return out;
}

}  // namespace sarvik::common
