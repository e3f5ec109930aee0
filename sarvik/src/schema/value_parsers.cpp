/*
 * Parses the text forms of field values: unsigned and signed integers, floats, booleans, IP
 * addresses and base64, each returning the value or an error kind, plus debug texts for those
 * errors. Integers go through one digit accumulator that checks every step for overflow. Floats
 * are checked against a strict grammar before std::from_chars converts them. An IP text is first
 * tried as dotted IPv4, stored as a mapped IPv6 address, and otherwise read as IPv6 by AddrReader,
 * a cursor whose readers restore its position on failure. Base64 needs exact padding and zero
 * unused bits.
 */
#include "sarvik/schema/value_parsers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace sarvik {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only text is folded to lowercase, so lower must already be lowercase to match.
bool equals_ignore_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower[i]) {
      return false;
    }
  }
  return true;
}

/// Reads `digits` left to right; the first character that is not a digit or
/// the first digit that leaves the range decides the error.
template <typename T>
std::expected<T, ParseIntError> accumulate_digits(std::string_view digits, bool negative) {
  T value = 0;
  for (const char c : digits) {
    if (!is_digit(c)) {
      return std::unexpected(ParseIntError{ParseIntError::Kind::InvalidDigit});
    }
    const T digit = static_cast<T>(c - '0');
    T next;
    // A negative number is built by subtracting each digit, so the most negative value is
    // reachable: "-9223372036854775808" ends at the int64 minimum even though its magnitude
    // exceeds the maximum. Any overflowing step reports the overflow kind for the sign.
    const bool overflow = __builtin_mul_overflow(value, T{10}, &next) ||
                          (negative ? __builtin_sub_overflow(next, digit, &next)
                                    : __builtin_add_overflow(next, digit, &next));
    if (overflow) {
      return std::unexpected(
          ParseIntError{negative ? ParseIntError::Kind::NegOverflow : ParseIntError::Kind::PosOverflow});
    }
    value = next;
  }
  return value;
}

// --- IP addresses ------------------------------------------------------------

/// A cursor over an address text; each reader either moves past what it read
/// or leaves the position unchanged.
class AddrReader {
 public:
  explicit AddrReader(std::string_view text) : text_(text) {}

  [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }

  /// Four decimal octets separated by ".".
  std::optional<std::array<std::uint8_t, 4>> read_ipv4() {
    const std::size_t start = pos_;
    std::array<std::uint8_t, 4> octets{};
    for (std::size_t i = 0; i < 4; ++i) {
      // Every octet after the first needs a preceding '.'; any failure puts the cursor back at the
      // start.
      if ((i > 0 && !eat('.'))) {
        pos_ = start;
        return std::nullopt;
      }
      // An octet has at most three decimal digits and no leading zero, so "01" fails; values above
      // 255, such as "256", fail as well.
      const auto octet = read_number(10, 3, false);
      if (!octet || *octet > 255) {
        pos_ = start;
        return std::nullopt;
      }
      octets[i] = static_cast<std::uint8_t>(*octet);
    }
    return octets;
  }

  /// Eight 16-bit groups; "::" stands for one or more zero groups, and the last
  /// two groups may be written as an IPv4 address.
  std::optional<std::array<std::uint16_t, 8>> read_ipv6() {
    const std::size_t start = pos_;
    std::array<std::uint16_t, 8> head{};
    const auto [head_size, head_ipv4] = read_groups(head.data(), 8);
    // Eight groups with no "::" make a full address.
    if (head_size == 8) {
      return head;
    }
    // "::" is allowed only between groups, so a head that ended in an embedded IPv4 address cannot
    // be followed by one.
    if (head_ipv4 || !eat(':') || !eat(':')) {
      pos_ = start;
      return std::nullopt;
    }
    std::array<std::uint16_t, 7> tail{};
    // The tail may hold at most 7 - head_size groups, so "::" always stands for at least one zero
    // group.
    const std::size_t limit = 8 - (head_size + 1);
    const std::size_t tail_size = read_groups(tail.data(), limit).first;
    // Tail groups are right-aligned and the gap stays zero: "1::2" has head [1] and tail [2],
    // giving 1:0:0:0:0:0:0:2, and "::1" has an empty head.
    for (std::size_t i = 0; i < tail_size; ++i) {
      head[8 - tail_size + i] = tail[i];
    }
    return head;
  }

 private:
  bool eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  /// One to `max_digits` digits of `radix`; without `allow_zero_prefix`, a
  /// number of several digits must not start with 0.
  std::optional<std::uint32_t> read_number(std::uint32_t radix, std::size_t max_digits, bool allow_zero_prefix) {
    const std::size_t start = pos_;
    std::uint32_t value = 0;
    std::size_t count = 0;
    while (pos_ < text_.size() && count < max_digits) {
      const char c = text_[pos_];
      std::uint32_t digit;
      if (is_digit(c)) {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (radix == 16 && c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (radix == 16 && c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        break;
      }
      value = value * radix + digit;
      ++pos_;
      ++count;
    }
    // Without allow_zero_prefix, "0" alone is accepted but "07" is not; IPv6 groups pass true, so
    // "0007" is fine. Four hex or three decimal digits cannot overflow 32 bits.
    if (count == 0 || (!allow_zero_prefix && count > 1 && text_[start] == '0')) {
      pos_ = start;
      return std::nullopt;
    }
    return value;
  }

  /// Up to `limit` groups, each after a ":" but the first; an IPv4 address may
  /// take the place of the last two. The count read, and whether it ended in IPv4.
  std::pair<std::size_t, bool> read_groups(std::uint16_t* groups, std::size_t limit) {
    for (std::size_t i = 0; i < limit; ++i) {
      const std::size_t before = pos_;
      // An embedded IPv4 address fills two group slots, so it is tried only while at least two
      // remain.
      if (i + 1 < limit) {
        if (i == 0 || eat(':')) {
          if (const auto v4 = read_ipv4()) {
            groups[i] = static_cast<std::uint16_t>(((*v4)[0] << 8) | (*v4)[1]);
            groups[i + 1] = static_cast<std::uint16_t>(((*v4)[2] << 8) | (*v4)[3]);
            return {i + 2, true};
          }
        }
        // Restoring the cursor undoes a ':' eaten before a failed IPv4 attempt, so the plain group
        // is read from the same place.
        pos_ = before;
      }
      const bool separated = i == 0 || eat(':');
      const auto group = separated ? read_number(16, 4, true) : std::nullopt;
      if (!group) {
        // Restoring to before the ':' leaves "::" for read_ipv6. In "1::2" this pass reads "1",
        // eats one ':', fails on the second, and returns 1 with the cursor at "::2".
        pos_ = before;
        return {i, false};
      }
      groups[i] = static_cast<std::uint16_t>(*group);
    }
    return {limit, false};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// --- Base64 --------------------------------------------------------------------

constexpr std::uint8_t kInvalidSymbol = 0xFF;

// Every byte starts as kInvalidSymbol; then each alphabet character maps to its position, which is
// its 6-bit value.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) {
    entry = kInvalidSymbol;
  }
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = make_decode_table();

}  // namespace

std::string ParseIntError::debug_text() const {
  std::string_view name;
  switch (kind) {
    case Kind::Empty: name = "Empty"; break;
    case Kind::InvalidDigit: name = "InvalidDigit"; break;
    case Kind::PosOverflow: name = "PosOverflow"; break;
    case Kind::NegOverflow: name = "NegOverflow"; break;
  }
  return "ParseIntError { kind: " + std::string(name) + " }";
}

std::string ParseFloatError::debug_text() const {
  return std::string("ParseFloatError { kind: ") + (kind == Kind::Empty ? "Empty" : "Invalid") + " }";
}

std::string Base64DecodeError::debug_text() const {
  switch (kind) {
    case Kind::InvalidByte: return "InvalidByte(" + std::to_string(offset) + ", " + std::to_string(byte) + ")";
    case Kind::InvalidLength: return "InvalidLength(" + std::to_string(length) + ")";
    case Kind::InvalidLastSymbol:
      return "InvalidLastSymbol(" + std::to_string(offset) + ", " + std::to_string(byte) + ")";
    case Kind::InvalidPadding: return "InvalidPadding";
  }
  return "";
}

std::expected<std::uint64_t, ParseIntError> parse_u64(std::string_view text) {
  if (text.empty()) {
    return std::unexpected(ParseIntError{ParseIntError::Kind::Empty});
  }
  // A lone sign is reported as InvalidDigit, not Empty. The check is needed because
  // accumulate_digits would accept the empty remainder as 0.
  if ((text[0] == '+' || text[0] == '-') && text.size() == 1) {
    return std::unexpected(ParseIntError{ParseIntError::Kind::InvalidDigit});
  }
  // Only '+' is stripped for unsigned values, so a '-' reaches accumulate_digits and fails as
  // InvalidDigit, even in "-0".
  if (text[0] == '+') {
    text.remove_prefix(1);
  }
  return accumulate_digits<std::uint64_t>(text, false);
}

std::expected<std::int64_t, ParseIntError> parse_i64(std::string_view text) {
  if (text.empty()) {
    return std::unexpected(ParseIntError{ParseIntError::Kind::Empty});
  }
  if ((text[0] == '+' || text[0] == '-') && text.size() == 1) {
    return std::unexpected(ParseIntError{ParseIntError::Kind::InvalidDigit});
  }
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') {
    text.remove_prefix(1);
  }
  return accumulate_digits<std::int64_t>(text, negative);
}

std::expected<double, ParseFloatError> parse_f64(std::string_view text) {
  if (text.empty()) {
    return std::unexpected(ParseFloatError{ParseFloatError::Kind::Empty});
  }
  const auto invalid = std::unexpected(ParseFloatError{ParseFloatError::Kind::Invalid});
  bool negative = false;
  // The sign is removed and reapplied at the end because from_chars rejects a leading '+';
  // reapplying it keeps "-0" as negative zero.
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Case is ignored, so "INF", "-Infinity" and "NaN" are accepted; NaN keeps the written sign
  // through copysign.
  if (equals_ignore_ascii_case(text, "inf") || equals_ignore_ascii_case(text, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignore_ascii_case(text, "nan")) {
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
  }
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) {
      ++i;
    }
    return i - start;
  };
  // At least one digit must appear on either side of the point, so ".5" and "5." parse but "."
  // does not. An exponent needs digits, so "1e" fails.
  std::size_t mantissa_digits = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) {
    return invalid;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    if (digits() == 0) {
      return invalid;
    }
  }
  if (i != text.size()) {
    return invalid;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow becomes infinity and underflow zero, the nearest values.
    const std::string copy(text);
    // strtod needs a NUL-terminated string, hence the copy; the grammar check above ensures strtod
    // reads all of it.
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return invalid;
  }
  return negative ? -value : value;
}

std::expected<bool, ParseBoolError> parse_bool(std::string_view text) {
  // Only the exact lowercase words are accepted; "True" or " true" fail.
  if (text == "true") {
    return true;
  }
  if (text == "false") {
    return false;
  }
  return std::unexpected(ParseBoolError{});
}

std::expected<common::Ipv6Addr, AddrParseError> parse_ip_addr(std::string_view text) {
  {
    AddrReader reader(text);
    if (const auto v4 = reader.read_ipv4(); v4 && reader.at_end()) {
      return common::Ipv6Addr::from_ipv4_mapped((*v4)[0], (*v4)[1], (*v4)[2], (*v4)[3]);
    }
  }
  // A fresh reader starts over at the beginning, because a successful IPv4 read left the first
  // reader past the address.
  AddrReader reader(text);
  const auto groups = reader.read_ipv6();
  if (!groups || !reader.at_end()) {
    return std::unexpected(AddrParseError{});
  }
  common::Ipv6Addr addr;
  for (std::size_t i = 0; i < 8; ++i) {
    // Each 16-bit group is stored high byte first.
    addr.octets[2 * i] = static_cast<std::uint8_t>((*groups)[i] >> 8);
    addr.octets[2 * i + 1] = static_cast<std::uint8_t>((*groups)[i]);
  }
  return addr;
}

std::expected<std::vector<std::uint8_t>, Base64DecodeError> decode_base64(std::string_view text) {
  using Kind = Base64DecodeError::Kind;
  constexpr char kPad = '=';
  // Without any '=', find returns npos, which min turns into text.size(), meaning no padding.
  const std::size_t pad_start = std::min(text.find(kPad), text.size());
  for (std::size_t i = 0; i < pad_start; ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (kDecodeTable[byte] == kInvalidSymbol) {
      return std::unexpected(Base64DecodeError{Kind::InvalidByte, i, byte, 0});
    }
  }
  // Padding may only end the text and only fill the last two places of a quad.
  for (std::size_t i = pad_start; i < text.size(); ++i) {
    // Padding may only fill places 2 and 3 of a quad: with six symbols, "=" at positions 6 and 7
    // passes, while an "=" at position 5 fails.
    if (text[i] != kPad || i % 4 < 2) {
      return std::unexpected(Base64DecodeError{Kind::InvalidByte, pad_start, static_cast<std::uint8_t>(kPad), 0});
    }
  }
  const std::size_t symbols = pad_start;
  const std::size_t leftover = symbols % 4;
  // A single leftover symbol carries only 6 bits, too few for a byte.
  if (leftover == 1) {
    return std::unexpected(Base64DecodeError{Kind::InvalidLength, 0, 0, symbols});
  }
  const std::size_t padding = text.size() - symbols;
  // Padding is exact and required: a two-symbol tail needs "==", a three-symbol tail needs "=",
  // and full quads need none. A two-symbol tail without padding therefore fails here.
  if (padding != (leftover == 0 ? 0 : 4 - leftover)) {
    return std::unexpected(Base64DecodeError{Kind::InvalidPadding, 0, 0, 0});
  }
  if (leftover != 0) {
    const auto last = static_cast<std::uint8_t>(text[symbols - 1]);
    // Two leftover symbols give 12 bits, of which 8 are used, leaving the low 4 bits unused; three
    // give 18 bits with 2 unused. Those bits must be zero, so each byte sequence has exactly one
    // accepted encoding.
    const std::uint8_t unused_bits_mask = leftover == 2 ? 0x0F : 0x03;
    if ((kDecodeTable[last] & unused_bits_mask) != 0) {
      return std::unexpected(Base64DecodeError{Kind::InvalidLastSymbol, symbols - 1, last, 0});
    }
  }
  std::vector<std::uint8_t> out;
  // Whole quads give three bytes each, and the extra two cover a partial quad.
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  std::size_t bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Fewer than 8 bits stay pending between steps, so buffer never exceeds 13 bits. After two
    // symbols, 12 bits are held, the top 8 are emitted and 4 are kept.
    buffer = (buffer << 6) | kDecodeTable[static_cast<std::uint8_t>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  return out;
}

}  // namespace sarvik
