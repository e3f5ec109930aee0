// The JSON text reader: parse() and the pull Reader. Position rules are
// described in corvel/json.hpp; each failure below says which rule it uses by
// calling error() ("at": after the bytes consumed) or peek_error() ("at the
// next byte": as if the byte under the reader had been consumed).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <climits>
#include <cstdint>
#include <system_error>
#include <utility>

#include "corvel/json.hpp"
#include "corvel/debug_quote.hpp"

namespace corvel::json {
namespace {

// Only the four JSON whitespace bytes count; a form feed or vertical tab is not skipped and
// reaches the value parser as an unexpected byte.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex byte, which decode_hex_escape uses to flag an invalid escape while
// still consuming all four bytes.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Evaluates expr once and, on failure, returns its Error from the enclosing function, so that
// function must return a std::expected whose error type is Error; a successful result is
// discarded.
#define MCP_JSON_TRY(expr)                                   \
  do {                                                       \
    if (auto corvel_json_r = (expr); !corvel_json_r)               \
      return std::unexpected(std::move(corvel_json_r.error())); \
  } while (false)

// An unpositioned error prints only its message; a positioned one appends the line and the byte
// column computed by error_at.
std::string Error::text() const {
  if (!positioned()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Unlike text(), always shows line and column, even for an error that carries no position.
std::string Error::debug() const {
  return "Error(" + debug_quote(message) + ", line: " + std::to_string(line) + ", column: " + std::to_string(column) +
         ")";
}

std::expected<Value, Error> parse(std::string_view text) {
  Reader reader(text, NullWord::Null);
  auto value = reader.read_value();
  // A failed read is returned as it stands, with the position it already carries.
  if (!value) return value;
  MCP_JSON_TRY(reader.finish());
  return value;
}

Reader::Reader(std::string_view text, NullWord null_word) : text_(text), null_word_(null_word) {}

// Rescans the text from the start on every call, so its cost grows with offset; it runs only when
// building a failure. Line is 1-based and column is the count of bytes since the last newline
// before offset: for "a\nbc" and offset 3, line is 2 and column 1. A multi-byte UTF-8 character
// counts as several columns. offset must not exceed the text size.
Error Reader::error_at(std::size_t offset, std::string message) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{std::move(message), line, offset - line_start};
}

// "At" placement: the column counts every byte already consumed on the line.
Error Reader::error(std::string message) const { return error_at(pos_, std::move(message)); }

Error Reader::peek_error(std::string message) const {
  // Clamping keeps the offset inside the text, so at end of input the failure sits at the end
  // rather than one past it.
  return error_at(std::min(pos_ + 1, text_.size()), std::move(message));
}

int Reader::skip_space() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  // The byte is widened through unsigned char so that bytes 0x80 and above stay positive and never
  // collide with the -1 that means end of text.
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

std::optional<char> Reader::peek() {
  // Moves the reader past any whitespace as a side effect.
  const int c = skip_space();
  if (c < 0) return std::nullopt;
  return static_cast<char>(c);
}

// Positions a failure the caller found itself, such as a value that parsed but was not acceptable.
// A failure that already has a position is returned untouched. After a container closed, it goes
// just past the closing bracket; after a key, at the byte where the reader stood after the key and
// its whitespace.
Error Reader::fail(Error failure) const {
  if (failure.positioned()) return failure;
  if (last_ == Last::Closed) return error_at(last_pos_, std::move(failure.message));
  std::size_t at = pos_;
  bool object = false;
  if (last_ == Last::Key) {
    at = last_pos_;
    object = true;
  } else if (frames_.empty()) {
    return error_at(pos_, std::move(failure.message));
  } else {
    // Otherwise the innermost open container decides which closing byte counts.
    object = frames_.back().object;
  }
  // The container ends as the full reader ends it before it places the failure.
  const auto skip = [&] {
    while (at < text_.size() && is_space(text_[at])) ++at;
  };
  skip();
  // Example: inside an array with ", 2]" left after a consumed element, the comma and the space
  // are passed, so the failure lands just before the '2'.
  if (at < text_.size()) {
    const char c = text_[at];
    if (object && c == '}') {
      ++at;
    } else if (!object && c == ']') {
      ++at;
    } else if (!object && c == ',') {
      ++at;
      skip();
    }
  }
  return error_at(at, std::move(failure.message));
}

Error Reader::fail(std::string message) const { return fail(Error{std::move(message)}); }

// Every read starts here. It clears last_, so a later fail() uses the current position, and it
// reports a missing colon that next_key stored, so that failure appears when the member's value is
// requested rather than when the key is returned.
std::expected<void, Error> Reader::before_value() {
  last_ = Last::Other;
  if (colon_error_) return std::unexpected(*colon_error_);
  return {};
}

std::expected<void, Error> Reader::open(bool object) {
  // The limit is checked before the bracket is consumed, and peek_error places the failure as if
  // it had been. depth_ is shared with parse_any, so nested pull containers and fully parsed
  // values count against the same limit.
  if (depth_ + 1 > kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
  ++depth_;
  ++pos_;
  // A new frame starts with first set, which lets the first member appear without a leading comma.
  frames_.push_back(Frame{object, true});
  return {};
}

// Precondition: a frame pushed by open() is still on frames_. last_pos_ records the offset just
// after the closing bracket for fail().
void Reader::close() {
  ++pos_;
  --depth_;
  frames_.pop_back();
  last_ = Last::Closed;
  last_pos_ = pos_;
}

// what is the expected kind named in an "invalid type" failure. Order of calls: begin_object, then
// next_key until it returns nullopt, reading or skipping exactly one value after each key.
std::expected<void, Error> Reader::begin_object(std::string_view what) {
  MCP_JSON_TRY(before_value());
  const int c = skip_space();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
  if (c == '{') return open(true);
  return std::unexpected(peek_invalid_type(what));
}

std::expected<std::optional<std::string>, Error> Reader::next_key() {
  MCP_JSON_TRY(before_value());
  // close() pops this frame when '}' is seen, and the reference is not used after that.
  Frame& frame = frames_.back();
  int c = skip_space();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing an object"));
  if (c == '}') {
    close();
    return std::nullopt;
  }
  // After the first member a comma is required; a leading comma on the first member falls through
  // to the string check, so "{,}" reports "key must be a string".
  if (c == ',' && !frame.first) {
    ++pos_;
    c = skip_space();
    if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
    // For {"a":1,} the failure is placed as if the '}' had been consumed.
    if (c == '}') return std::unexpected(peek_error("trailing comma"));
  } else if (!frame.first) {
    return std::unexpected(peek_error("expected `,` or `}`"));
  }
  // Cleared before the key is checked, so a failed key still counts as a member.
  frame.first = false;
  if (c != '"') return std::unexpected(peek_error("key must be a string"));
  ++pos_;
  auto key = parse_string_body();
  if (!key) return std::unexpected(std::move(key.error()));

  c = skip_space();
  // The key is returned even if no colon follows; last_pos_ marks the byte after the key and its
  // whitespace for fail().
  last_ = Last::Key;
  last_pos_ = pos_;
  if (c == ':') {
    ++pos_;
  } else {
    // The missing colon is stored, not returned: for {"a" 1} the key "a" comes back and the next
    // read fails with "expected `:`" at column 6, as if the '1' had been consumed.
    colon_error_ = c < 0 ? peek_error("EOF while parsing an object") : peek_error("expected `:`");
  }
  return std::optional<std::string>(std::move(*key));
}

std::expected<void, Error> Reader::begin_array(std::string_view what) {
  MCP_JSON_TRY(before_value());
  const int c = skip_space();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
  if (c == '[') return open(false);
  return std::unexpected(peek_invalid_type(what));
}

// Returns true with the reader before the next element, which the caller must then read or skip
// exactly once; returns false after consuming ']'. A leading comma, as in "[,1]", is not rejected
// here but by the value read that follows.
std::expected<bool, Error> Reader::next_element() {
  MCP_JSON_TRY(before_value());
  Frame& frame = frames_.back();
  int c = skip_space();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a list"));
  if (c == ']') {
    close();
    return false;
  }
  if (c == ',' && !frame.first) {
    ++pos_;
    c = skip_space();
    if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
    if (c == ']') return std::unexpected(peek_error("trailing comma"));
  } else if (!frame.first) {
    return std::unexpected(peek_error("expected `,` or `]`"));
  }
  frame.first = false;
  return true;
}

// For arrays of a fixed length: after the caller has read every expected element, only ']' may
// follow. With "[1,2,3]" and two elements read, the comma is consumed and the '3' gives "trailing
// characters"; "[1,2,]" gives "trailing comma".
std::expected<void, Error> Reader::end_array() {
  MCP_JSON_TRY(before_value());
  int c = skip_space();
  if (c == ']') {
    close();
    return {};
  }
  if (c == ',') {
    ++pos_;
    c = skip_space();
    return std::unexpected(peek_error(c == ']' ? "trailing comma" : "trailing characters"));
  }
  // Checked after the comparisons with ']' and ',' since -1 matches neither.
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a list"));
  return std::unexpected(peek_error("trailing characters"));
}

// Builds the whole value, nested containers included, through parse_any.
std::expected<Value, Error> Reader::read_value() {
  MCP_JSON_TRY(before_value());
  return parse_any();
}

std::expected<std::string, Error> Reader::read_string(std::string_view what) {
  MCP_JSON_TRY(before_value());
  const int c = skip_space();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
  // Anything but a quote is an invalid type; peek_invalid_type consumes a scalar of the wrong kind
  // before placing the failure.
  if (c != '"') return std::unexpected(peek_invalid_type(what));
  ++pos_;
  return parse_string_body();
}

std::expected<bool, Error> Reader::read_bool(std::string_view what) {
  MCP_JSON_TRY(before_value());
  const int c = skip_space();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
  if (c == 't') {
    ++pos_;
    // A partial word such as "tru" at the end fails with "EOF while parsing a value" from
    // parse_ident.
    MCP_JSON_TRY(parse_ident("rue"));
    return true;
  }
  if (c == 'f') {
    ++pos_;
    MCP_JSON_TRY(parse_ident("alse"));
    return false;
  }
  return std::unexpected(peek_invalid_type(what));
}

// Accepts only a non-negative integer literal no larger than max. Worked cases: "300" with max 255
// and "-1" fail as "invalid value"; "1.0", "-0" (the double -0.0) and an integer too long for 64
// bits (read as a double) fail as "invalid type". The failure is placed after the number is
// consumed.
std::expected<std::uint64_t, Error> Reader::read_u64(std::string_view what, std::uint64_t max) {
  MCP_JSON_TRY(before_value());
  const int c = skip_space();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
  std::expected<Value, Error> number;
  if (c == '-') {
    ++pos_;
    number = parse_number(false);
  } else if (is_digit(static_cast<char>(c))) {
    number = parse_number(true);
  } else {
    return std::unexpected(peek_invalid_type(what));
  }
  if (!number) return std::unexpected(std::move(number.error()));
  if (number->is_number_unsigned() && number->get<std::uint64_t>() <= max) {
    return number->get<std::uint64_t>();
  }
  const bool integer = number->is_number_integer();
  std::string text = integer ? "invalid value: " : "invalid type: ";
  text += kind_text(*number, null_word_);
  text += ", expected ";
  text += what;
  return std::unexpected(error(std::move(text)));
}

// Lets a caller report that the next value has the wrong kind, with the same checks and placement
// as the typed reads.
Error Reader::invalid_type(std::string_view what) {
  if (auto r = before_value(); !r) return r.error();
  if (skip_space() < 0) return peek_error("EOF while parsing a value");
  return peek_invalid_type(what);
}

// Checks the value's syntax while discarding it and, through ignore_any, has no nesting limit.
std::expected<void, Error> Reader::skip_value() {
  MCP_JSON_TRY(before_value());
  return ignore_any();
}

std::expected<void, Error> Reader::finish() {
  // Only whitespace may follow; any other byte is reported as if consumed.
  if (skip_space() >= 0) return std::unexpected(peek_error("trailing characters"));
  return {};
}

// The caller has already consumed the first letter. A mismatching byte is consumed before the
// failure, so "nulx" fails after the 'x'; running out of text fails with EOF.
std::expected<void, Error> Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    if (text_[pos_++] != expected) return std::unexpected(error("expected ident"));
  }
  return {};
}

// Numbers: the reader stands on the first digit (after a '-' for negatives).
// A non-negative integer that fits is u64, a negative one that fits i64 ("-0"
// is the double -0.0); fractions, exponents and longer integers are doubles,
// correctly rounded. A finite text whose value overflows a double fails with
// "number out of range"; one that underflows reads as zero.
std::expected<Value, Error> Reader::parse_number(bool positive) {
  const std::size_t n = text_.size();
  // start includes the '-' so the slice given to from_chars carries the sign.
  const std::size_t start = positive ? pos_ : pos_ - 1;
  // A lone "-" at the end of the text reaches here.
  if (pos_ >= n) return std::unexpected(error("EOF while parsing a value"));
  const char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool too_long = false;   // the integer part does not fit 64 bits
  bool nonzero = false;    // some digit of the significand is not 0
  std::int64_t lead_exponent = 0;  // decimal exponent of the first nonzero digit, before 'e'
  if (first == '0') {
    // A leading zero may not be followed by another digit: "01" fails as if the '1' had been
    // consumed.
    if (pos_ < n && is_digit(text_[pos_])) return std::unexpected(peek_error("invalid number"));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    nonzero = true;
    while (pos_ < n && is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // significand * 10 + digit stays within 64 bits exactly when significand <= (UINT64_MAX -
      // digit) / 10, so 18446744073709551615 still fits and 18446744073709551616 sets too_long;
      // later digits are then dropped from significand but still counted in lead_exponent.
      if (!too_long && significand > (UINT64_MAX - digit) / 10) too_long = true;
      if (!too_long) significand = significand * 10 + digit;
      // Each digit after the first raises the exponent of the first digit by one: "123" gives 2.
      ++lead_exponent;
      ++pos_;
    }
  } else {
    // A byte that cannot start a number, as in "-x", is consumed and the failure placed after it.
    return std::unexpected(error("invalid number"));
  }

  bool is_double = too_long;
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    const std::size_t digits = pos_;
    while (pos_ < n && is_digit(text_[pos_])) {
      // Leading fraction zeros lower the exponent until the first nonzero digit: "0.001" walks to
      // -3, matching 1e-3; once a nonzero digit is seen, further digits leave it unchanged.
      if (!nonzero) {
        --lead_exponent;
        nonzero = text_[pos_] != '0';
      }
      ++pos_;
    }
    // "1." needs at least one digit after the point; the message depends on whether text remains.
    if (pos_ == digits) {
      return std::unexpected(pos_ < n ? peek_error("invalid number") : peek_error("EOF while parsing a value"));
    }
    is_double = true;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    bool positive_exponent = true;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) {
      positive_exponent = text_[pos_] == '+';
      ++pos_;
    }
    // "1e" or "1e+" at the end of the text.
    if (pos_ >= n) return std::unexpected(error("EOF while parsing a value"));
    const char e = text_[pos_++];
    if (!is_digit(e)) return std::unexpected(error("invalid number"));
    std::int32_t exponent = e - '0';
    while (pos_ < n && is_digit(text_[pos_])) {
      const int digit = text_[pos_++] - '0';
      // Same overflow test as for the significand, here against 32 bits. A huge positive exponent
      // on a nonzero value is out of range, while a huge negative one, or any exponent on zero,
      // reads as signed zero with its remaining digits consumed.
      if (exponent > (INT32_MAX - digit) / 10) {
        // An exponent beyond 32 bits: infinite for a nonzero value, else zero.
        if (nonzero && positive_exponent) return std::unexpected(error("number out of range"));
        while (pos_ < n && is_digit(text_[pos_])) ++pos_;
        return Value(positive ? 0.0 : -0.0);
      }
      exponent = exponent * 10 + digit;
    }
    // lead_exponent now approximates the decimal exponent of the leading digit, which later tells
    // overflow from underflow.
    lead_exponent += positive_exponent ? exponent : -static_cast<std::int64_t>(exponent);
    is_double = true;
  }

  if (!is_double) {
    // A non-negative integer that fit in 64 bits stays unsigned.
    if (positive) return Value(significand);
    // A zero significand here comes only from "-0", which becomes -0.0.
    if (significand == 0) return Value(-0.0);
    // Magnitudes up to 2^63 fit int64; two's-complement negation of the unsigned value gives the
    // result, so "-9223372036854775808" yields INT64_MIN. A larger magnitude falls through and is
    // read as a double.
    if (significand <= (std::uint64_t{1} << 63)) {
      return Value(static_cast<std::int64_t>(~significand + 1));
    }
  }
  // Every double is converted from its own text slice by from_chars, which gives the correctly
  // rounded value.
  double value = 0;
  const char* begin = text_.data() + start;
  const char* end = text_.data() + pos_;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // from_chars may report overflow or underflow as result_out_of_range, and an infinite result is
  // treated the same. A nonzero value whose leading digit is at exponent 0 or above must have
  // overflowed: "1e400" fails as out of range, while "1e-400" reads as 0.0.
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(value))) {
    if (nonzero && lead_exponent >= 0) return std::unexpected(error("number out of range"));
    return Value(positive ? 0.0 : -0.0);
  }
  // The syntax has already been checked, so any other from_chars failure or a parse shorter than
  // the slice is reported as an invalid number.
  if (ec != std::errc() || ptr != end) return std::unexpected(error("invalid number"));
  return Value(value);
}

// Numbers of skipped values are checked for syntax only; a '-' or a '.' at the
// end of the text is an "invalid number" here.
std::expected<void, Error> Reader::ignore_number() {
  const std::size_t n = text_.size();
  // At the end of the text first becomes '\0', which no branch accepts, so an empty number fails
  // as "invalid number".
  const char first = pos_ < n ? text_[pos_++] : '\0';
  if (first == '0') {
    if (pos_ < n && is_digit(text_[pos_])) return std::unexpected(peek_error("invalid number"));
  } else if (first >= '1' && first <= '9') {
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  } else {
    return std::unexpected(error("invalid number"));
  }
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    const std::size_t digits = pos_;
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
    if (pos_ == digits) return std::unexpected(peek_error("invalid number"));
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    const char e = pos_ < n ? text_[pos_++] : '\0';
    // No range is checked: "1e99999999999" passes when skipped though parse_number rejects it as
    // out of range.
    if (!is_digit(e)) return std::unexpected(error("invalid number"));
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  return {};
}

// Strings: the reader stands after the opening quote.
std::expected<std::string, Error> Reader::parse_string_body() {
  const std::size_t n = text_.size();
  std::string out;
  std::size_t start = pos_;
  for (;;) {
    // Nothing is copied while scanning; plain bytes are appended in one run when a quote or
    // backslash ends it. Bytes 0x80 and above pass unchecked until the end.
    while (pos_ < n && text_[pos_] != '"' && text_[pos_] != '\\' &&
           static_cast<unsigned char>(text_[pos_]) >= 0x20) {
      ++pos_;
    }
    if (pos_ >= n) return std::unexpected(error("EOF while parsing a string"));
    const char c = text_[pos_];
    if (c == '"') {
      out.append(text_.substr(start, pos_ - start));
      ++pos_;
      // UTF-8 is validated once over the whole decoded string, so a bad byte sequence fails after
      // the closing quote rather than where it occurs.
      if (!is_valid_utf8(out)) return std::unexpected(error("invalid unicode code point"));
      return out;
    }
    if (c == '\\') {
      out.append(text_.substr(start, pos_ - start));
      ++pos_;
      MCP_JSON_TRY(parse_escape(out));
      // The next plain run starts after the escape.
      start = pos_;
    } else {
      // The control byte itself is consumed, so the failure sits after it.
      ++pos_;
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
  }
}

// Strings of skipped values: escapes are checked for syntax only, and a
// control character is reported before it, not after.
std::expected<void, Error> Reader::ignore_string_body() {
  const std::size_t n = text_.size();
  for (;;) {
    while (pos_ < n && text_[pos_] != '"' && text_[pos_] != '\\' &&
           static_cast<unsigned char>(text_[pos_]) >= 0x20) {
      ++pos_;
    }
    // Skipped strings are never checked for valid UTF-8.
    if (pos_ >= n) return std::unexpected(error("EOF while parsing a string"));
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c != '\\') {
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    ++pos_;
    if (pos_ >= n) return std::unexpected(error("EOF while parsing a string"));
    switch (text_[pos_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        break;
      case 'u':
        if (auto r = decode_hex_escape(); !r) return std::unexpected(std::move(r.error()));
        break;
      default:
        return std::unexpected(error("invalid escape"));
    }
  }
}

std::expected<std::uint16_t, Error> Reader::decode_hex_escape() {
  // With fewer than four bytes left, the reader jumps to the end so the failure is placed there.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return std::unexpected(error("EOF while parsing a string"));
  }
  std::uint16_t value = 0;
  bool valid = true;
  // All four bytes are read and consumed even if one is not hex, so the failure falls after them;
  // "00e9" accumulates to 0xE9.
  for (std::size_t i = 0; i < 4; ++i) {
    const int h = hex_value(text_[pos_ + i]);
    if (h < 0) valid = false;
    value = static_cast<std::uint16_t>(value * 16 + (h < 0 ? 0 : h));
  }
  pos_ += 4;
  if (!valid) return std::unexpected(error("invalid escape"));
  return value;
}

// The reader stands after the backslash.
std::expected<void, Error> Reader::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
  switch (text_[pos_++]) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return std::unexpected(error("invalid escape"));
  }
  auto lead = decode_hex_escape();
  if (!lead) return std::unexpected(std::move(lead.error()));
  const std::uint32_t n1 = *lead;
  // A trailing surrogate with no leading one before it is rejected.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
  // Anything outside the surrogate ranges is a complete code point and is encoded directly.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return {};
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (const char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    if (text_[pos_++] != expected) return std::unexpected(error("unexpected end of hex escape"));
  }
  auto trail = decode_hex_escape();
  if (!trail) return std::unexpected(std::move(trail.error()));
  const std::uint32_t n2 = *trail;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
  append_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return {};
}

// Recursive descent that builds a Value. Containers use the same depth counter as open() and check
// commas exactly as next_key and next_element do, except that a missing colon fails at once.
std::expected<Value, Error> Reader::parse_any() {
  int c = skip_space();
  if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
  switch (c) {
    case 'n':
      ++pos_;
      MCP_JSON_TRY(parse_ident("ull"));
      return Value(nullptr);
    case 't':
      ++pos_;
      MCP_JSON_TRY(parse_ident("rue"));
      return Value(true);
    case 'f':
      ++pos_;
      MCP_JSON_TRY(parse_ident("alse"));
      return Value(false);
    case '-':
      ++pos_;
      return parse_number(false);
    case '"': {
      ++pos_;
      auto text = parse_string_body();
      if (!text) return std::unexpected(std::move(text.error()));
      return Value(std::move(*text));
    }
    case '[': {
      if (depth_ + 1 > kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
      ++depth_;
      ++pos_;
      Value array = Value::array();
      for (bool first = true;; first = false) {
        c = skip_space();
        if (c < 0) return std::unexpected(peek_error("EOF while parsing a list"));
        if (c == ']') break;
        if (c == ',' && !first) {
          ++pos_;
          c = skip_space();
          if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
          if (c == ']') return std::unexpected(peek_error("trailing comma"));
        } else if (!first) {
          return std::unexpected(peek_error("expected `,` or `]`"));
        }
        auto element = parse_any();
        // The failed element's error is returned as the array's.
        if (!element) return element;
        array.push_back(std::move(*element));
      }
      // Consumes the ']' that ended the loop.
      ++pos_;
      --depth_;
      return array;
    }
    case '{': {
      if (depth_ + 1 > kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
      ++depth_;
      ++pos_;
      Value object = Value::object();
      // Members are inserted through a reference to the object's own map.
      auto& members = object.get_ref<Value::object_t&>();
      for (bool first = true;; first = false) {
        c = skip_space();
        if (c < 0) return std::unexpected(peek_error("EOF while parsing an object"));
        if (c == '}') break;
        if (c == ',' && !first) {
          ++pos_;
          c = skip_space();
          if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
          if (c == '}') return std::unexpected(peek_error("trailing comma"));
        } else if (!first) {
          return std::unexpected(peek_error("expected `,` or `}`"));
        }
        // A leading comma on the first member, as in "{,}", reaches this check and fails here.
        if (c != '"') return std::unexpected(peek_error("key must be a string"));
        ++pos_;
        auto key = parse_string_body();
        if (!key) return std::unexpected(std::move(key.error()));
        c = skip_space();
        if (c < 0) return std::unexpected(peek_error("EOF while parsing an object"));
        if (c != ':') return std::unexpected(peek_error("expected `:`"));
        ++pos_;
        auto member = parse_any();
        if (!member) return member;
        members.insert_or_assign(std::move(*key), std::move(*member));  // the last repeat wins
      }
      ++pos_;
      --depth_;
      return object;
    }
    default:
      // Bytes that start no value, such as '}' or a letter, fail as if consumed.
      if (is_digit(static_cast<char>(c))) return parse_number(true);
      return std::unexpected(peek_error("expected value"));
  }
}

// Skipping keeps its own stack of open containers instead of recursing, so
// any nesting is skipped without a depth limit, as the full reader does for
// members a record does not name.
std::expected<void, Error> Reader::ignore_any() {
  // Each pass reads one value; an opened container becomes the frame whose first member comes
  // next, while a finished scalar returns control to its enclosing frame, or ends the skip when
  // there is none.
  std::string open;   // enclosing containers, outermost first ('[' or '{')
  char enclosing = 0;  // the container whose member was just started, if any
  for (;;) {
    int c = skip_space();
    if (c < 0) return std::unexpected(peek_error("EOF while parsing a value"));
    char frame = 0;
    switch (c) {
      case 'n': ++pos_; MCP_JSON_TRY(parse_ident("ull")); break;
      case 't': ++pos_; MCP_JSON_TRY(parse_ident("rue")); break;
      case 'f': ++pos_; MCP_JSON_TRY(parse_ident("alse")); break;
      case '-': ++pos_; MCP_JSON_TRY(ignore_number()); break;
      case '"': ++pos_; MCP_JSON_TRY(ignore_string_body()); break;
      case '[':
      case '{':
        // The parent of the container being entered is pushed, so open holds every container
        // outside the current one.
        if (enclosing != 0) open.push_back(enclosing);
        enclosing = 0;
        ++pos_;
        frame = static_cast<char>(c);
        break;
      default:
        if (!is_digit(static_cast<char>(c))) return std::unexpected(peek_error("expected value"));
        MCP_JSON_TRY(ignore_number());
    }
    // After a finished value a comma or the close may follow; right after an opening bracket only
    // the close or a first member may.
    bool accept_comma = false;
    if (frame == 0) {
      if (enclosing != 0) {
        frame = enclosing;
        enclosing = 0;
      } else if (!open.empty()) {
        frame = open.back();
        open.pop_back();
      } else {
        // A scalar at top level is the whole value.
        return {};
      }
      accept_comma = true;
    }
    for (;;) {
      c = skip_space();
      if (c == ',' && accept_comma) {
        ++pos_;
        break;
      }
      // Closing a container finishes a value of its parent, so the loop looks again for a comma or
      // the parent's close; with no parent open the skip is done.
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++pos_;
        if (open.empty()) return {};
        frame = open.back();
        open.pop_back();
        accept_comma = true;
        continue;
      }
      if (c < 0) {
        return std::unexpected(peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      }
      if (accept_comma) {
        return std::unexpected(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      }
      // A freshly opened container that is not closed at once starts its first member here.
      // Example: in "[1,]" the comma is read, then the ']' in place of a value fails as "expected
      // value", not "trailing comma".
      break;
    }
    // Object members need a key string and a colon before their value.
    if (frame == '{') {
      c = skip_space();
      if (c < 0) return std::unexpected(peek_error("EOF while parsing an object"));
      if (c != '"') return std::unexpected(peek_error("key must be a string"));
      ++pos_;
      MCP_JSON_TRY(ignore_string_body());
      c = skip_space();
      if (c < 0) return std::unexpected(peek_error("EOF while parsing an object"));
      if (c != ':') return std::unexpected(peek_error("expected `:`"));
      ++pos_;
    }
    // The next pass reads the member's value inside this frame.
    enclosing = frame;
  }
}

// The value of the wrong kind is consumed (a scalar) or not (an array or
// object) before the failure is placed where the reader then stands.
Error Reader::peek_invalid_type(std::string_view what) {
  // At end of text c is 0, which falls to "expected value".
  const int c = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0;
  std::string kind;
  switch (c) {
    case 'n':
      ++pos_;
      // A malformed scalar returns its own parse failure instead of the type failure, such as EOF
      // for "nul" at the end.
      if (auto r = parse_ident("ull"); !r) return r.error();
      // null_word_ picks the wording used for null.
      kind = null_word_ == NullWord::UnitValue ? "unit value" : "null";
      break;
    case 't':
      ++pos_;
      if (auto r = parse_ident("rue"); !r) return r.error();
      kind = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (auto r = parse_ident("alse"); !r) return r.error();
      kind = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      auto text = parse_string_body();
      if (!text) return text.error();
      kind = kind_text(Value(std::move(*text)), null_word_);
      break;
    }
    // Containers are left unconsumed, so error() places the failure at the bracket itself.
    case '[':
      kind = "sequence";
      break;
    case '{':
      kind = "map";
      break;
    default: {
      if (c != '-' && !is_digit(static_cast<char>(c))) return peek_error("expected value");
      if (c == '-') ++pos_;
      // parse_number expects a consumed '-' for negatives, hence the step above.
      auto number = parse_number(c != '-');
      if (!number) return number.error();
      kind = kind_text(*number, null_word_);
    }
  }
  // Placed with error(): after the scalar, or at the bracket of a container.
  return error("invalid type: " + kind + ", expected " + std::string(what));
}

#undef MCP_JSON_TRY

}  // namespace corvel::json
