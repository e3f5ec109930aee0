// The JSON text writer: compact and two-space pretty forms of dynamic values,
// string literals and doubles.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "corvel/json.hpp"
#include "shortest_double.hpp"

namespace corvel::json {
namespace {

void append_exponent(std::string& out, int exponent) {
  out += 'e';
  out += std::to_string(exponent);
}

// The bytes a JSON string literal must escape: quote, backslash and the
// control characters below 0x20.
bool needs_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// True when one of the eight bytes of `word` needs an escape: a byte below
// 0x20, a quote or a backslash (the usual "has a byte less than n" and "has a
// zero byte" word tricks).
bool word_needs_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  const std::uint64_t found = (word - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes);
  return (found & ~word & kHighs) != 0;
}

// `text` is valid UTF-8: runs of bytes that need no escape are copied whole.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight plain bytes are passed over at once.
    while (text.size() - i >= sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (word_needs_escape(word)) break;
      i += sizeof word;
    }
    if (i >= text.size()) break;
    const char c = text[i];
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[(c >> 4) & 0xF];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void append_string_checked(std::string& out, std::string_view text) {
  if (is_valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, to_lossy_utf8(text));
  }
}

void append_indent(std::string& out, int indent, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent * level), ' ');
}

// `indent` < 0 selects the compact form.
template <class Json>
void append_value(std::string& out, const Json& value, int indent, int level) {
  using Kind = nlohmann::detail::value_t;
  switch (value.type()) {
    case Kind::null:
    case Kind::discarded:
      out += "null";
      return;
    case Kind::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case Kind::number_integer:
      out += std::to_string(value.template get<std::int64_t>());
      return;
    case Kind::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      return;
    case Kind::number_float:
      out += write_double(value.template get<double>());
      return;
    case Kind::string:
      append_string_checked(out, value.template get_ref<const std::string&>());
      return;
    case Kind::binary: {
      // Not produced by this system; written as the array of its bytes.
      out += '[';
      bool first = true;
      for (const auto byte : value.get_binary()) {
        if (!first) out += ',';
        first = false;
        out += std::to_string(static_cast<unsigned>(byte));
      }
      out += ']';
      return;
    }
    case Kind::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) append_indent(out, indent, level + 1);
        append_value(out, element, indent, level + 1);
      }
      if (indent >= 0) append_indent(out, indent, level);
      out += ']';
      return;
    }
    case Kind::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) append_indent(out, indent, level + 1);
        append_string_checked(out, it.key());
        out += indent >= 0 ? ": " : ":";
        append_value(out, it.value(), indent, level + 1);
      }
      if (indent >= 0) append_indent(out, indent, level);
      out += '}';
      return;
    }
  }
}

template <class Json>
std::string write(const Json& value, int indent) {
  std::string out;
  append_value(out, value, indent, 0);
  return out;
}

}  // namespace

std::string write_compact(const Value& value) { return write(value, -1); }
std::string write_compact(const OrderedValue& value) { return write(value, -1); }
std::string write_pretty(const Value& value) { return write(value, 2); }
std::string write_pretty(const OrderedValue& value) { return write(value, 2); }

std::string write_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_string_checked(out, text);
  return out;
}

void append_string(std::string& out, std::string_view text) { append_string_checked(out, text); }

// With digits d (n of them) and value d × 10^k, let e = n + k, so that
// 10^(e-1) <= |value| < 10^e. Plain decimal when -5 < e <= 16:
//   k >= 0:  the digits, k zeros, ".0"    (1e15 -> "1000000000000000.0")
//   e > 0:   the digits with a point after the first e (12.34)
//   e <= 0:  "0.", -e zeros, the digits  (0.00001234)
// Otherwise exponent form: the first digit, "." and the rest when there is a
// rest, "e" and e - 1 ("1e16", "1.8446744073709552e19", "1e-6", "1.5e-7").
std::string write_double(double value) {
  if (!std::isfinite(value)) return "null";
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += "0.0";
    return out;
  }
  const auto [digits, k] = detail::shortest_decimal(value);
  const int n = static_cast<int>(digits.size());
  const int e = n + k;
  if (k >= 0 && e <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (e > 0 && e <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(e));
    out += '.';
    out.append(digits, static_cast<std::size_t>(e));
  } else if (e > -5 && e <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    append_exponent(out, e - 1);
  }
  return out;
}

}  // namespace corvel::json
