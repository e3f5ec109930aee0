// How reader messages name what they found, and the record-level messages.

#include <cmath>
#include <cstdint>
#include <string>

#include "corvel/json.hpp"
#include "shortest_double.hpp"

namespace corvel::json {
namespace {

// A double as the reader's messages show it: plain decimal, never an
// exponent, at least one fraction digit ("10.0", "2.5", "-0.0", "0.0000001").
std::string plain_double(double value) {
  // NaN and infinity never reach the digit path. The sign is taken from the sign bit, so negative
  // zero prints "-0.0" and negative infinity prints "-inf".
  if (std::isnan(value)) return "NaN";
  std::string out;
  if (std::signbit(value)) out += '-';
  if (std::isinf(value)) return out + "inf";
  if (value == 0) return out + "0.0";
  // The branches below read the result as digits × 10^k. The value e is the place of the decimal
  // point counted from the left of the digits.
  const auto [digits, k] = detail::shortest_decimal(value);
  const int e = static_cast<int>(digits.size()) + k;
  // For 1e20 the digits are "1" and k is 20, which gives "1", then twenty zeros, then ".0".
  if (k >= 0) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (e > 0) {
    out.append(digits, 0, static_cast<std::size_t>(e));
    out += '.';
    out.append(digits, static_cast<std::size_t>(e));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-e), '0');
    out += digits;
  }
  return out;
}

void append_hex_escape(std::string& out, std::uint32_t code_point) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // A do-while loop makes a code point of 0 still give "0". Each hex digit is put in front of the
  // others, in lower case and with no padding.
  do {
    hex.insert(hex.begin(), kHex[code_point & 0xF]);
    code_point >>= 4;
  } while (code_point != 0);
  out += "\\u{";
  out += hex;
  out += '}';
}

// A string in double quotes as the reader's messages show it: \" \\ \t \r \n
// and \0 escaped, other control characters (C0, DEL, C1) as \u{hex}, every
// other character as it is. Invalid UTF-8 shows as U+FFFD.
std::string quoted_text(std::string_view raw) {
  // Lossy decoding first means the byte loop sees only well-formed UTF-8. That guarantees any byte
  // after 0xC2 is a continuation byte.
  const std::string text = is_valid_utf8(raw) ? std::string(raw) : to_lossy_utf8(raw);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_hex_escape(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080..U+009F
      append_hex_escape(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      // All other bytes, including the parts of multi-byte characters, are copied one at a time,
      // so those characters come out unchanged.
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string kind_text(const Value& value, NullWord null_word) {
  switch (value.type()) {
    case Value::value_t::null:
    // A discarded value is named the same way as null.
    case Value::value_t::discarded:
      return null_word == NullWord::UnitValue ? "unit value" : "null";
    case Value::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer:
      // Signed and unsigned integers are read apart, so a u64 above the i64 range prints its true
      // value.
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float:
      return "floating point `" + plain_double(value.get<double>()) + "`";
    case Value::value_t::string:
      return "string " + quoted_text(value.get_ref<const std::string&>());
    case Value::value_t::binary:
      return "byte array";
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
  }
  // This is reached only if the type falls outside the listed cases, and it keeps every path
  // returning.
  return "map";
}

Error invalid_type(const Value& value, NullWord null_word, std::string_view what) {
  return Error{"invalid type: " + kind_text(value, null_word) + ", expected " + std::string(what)};
}

Error invalid_value(const Value& value, NullWord null_word, std::string_view what) {
  return Error{"invalid value: " + kind_text(value, null_word) + ", expected " + std::string(what)};
}

Error missing_field(std::string_view name) { return Error{"missing field `" + std::string(name) + "`"}; }

Error duplicate_field(std::string_view name) { return Error{"duplicate field `" + std::string(name) + "`"}; }

// The length is the count the caller passes. read_record passes the number of elements it found
// before the array closed.
Error invalid_length(std::size_t length, std::string_view what) {
  return Error{"invalid length " + std::to_string(length) + ", expected " + std::string(what)};
}

}  // namespace corvel::json
