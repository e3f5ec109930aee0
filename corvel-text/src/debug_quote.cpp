#include "corvel/debug_quote.hpp"

#include <cstdint>
#include <cstdio>

#include "corvel/utf8.hpp"

namespace corvel {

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
    const Utf8Char decoded = decode_utf8(text, i);
    if (!decoded.valid) {
      // A stray byte shows on its own; the next byte starts afresh.
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
      ++i;
      continue;
    }
    out.append(text.substr(i, decoded.length));
    i += decoded.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace corvel
