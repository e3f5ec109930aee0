#pragma once
// The JSON text layer under the servers and the engine: a reader that
// reports failures with the exact messages and positions the peers see, and a
// writer for compact and two-space pretty text.
//
// Values are nlohmann::json: objects keep one value per key in ascending byte
// order of the keys, numbers are held as u64 (non-negative integer that fits),
// i64 (negative integer that fits) or double (everything else, "-0" included).
// Records whose keys must come out in a declared order are built as
// OrderedValue. nlohmann's own parser and dump() are never used for text.
//
// Positions. A positioned failure names the line (1-based) and the column of
// the reader's position, the column being the number of bytes consumed on the
// current line. Two rules pick that position:
//   - "at": where the reader stands, right after the last byte it consumed.
//     Used for failures found while consuming bytes (a bad escape, a bad
//     literal, a value of the wrong kind, which is consumed before it is
//     reported; but an array or object of the wrong kind is reported before its
//     bracket), and for the end of a string or number.
//   - "at the next byte": as if the byte under the reader had been consumed.
//     Used for failures about the next token ("expected value", "expected `:`",
//     "expected `,` or `}`", "trailing comma", "trailing characters",
//     "recursion limit exceeded", "invalid number" for a digit after a leading
//     0 or a non-digit after '.', and every "EOF while parsing …" found while
//     looking for a token, which at the end of the text is the end itself:
//     an empty text fails with "EOF while parsing a value" at line 1 column 0).
// Failures of a record (missing, duplicate or unknown fields, invalid length)
// are placed by Reader::fail, as documented there.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvel/utf8.hpp"

namespace corvel::json {

using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

/// How the caller names null in "invalid type: {kind}, expected …": "unit
/// value" or "null". Each caller passes its own wording.
enum class NullWord { UnitValue, Null };

/// Deepest nesting of arrays and objects a reader accepts; the outermost
/// container counts as level 1, so level 128 fails with "recursion limit exceeded".
inline constexpr std::size_t kMaxDepth = 127;

/// A reader failure. Readers of JSON text set a 1-based line and column;
/// conversions of values that are already parsed leave line 0 (no position).
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  /// True when the failure carries a position.
  [[nodiscard]] bool positioned() const { return line != 0; }
  /// The message, followed by " at line {line} column {column}" when positioned.
  [[nodiscard]] std::string text() const;
  /// The debug form: Error("message", line: L, column: C).
  [[nodiscard]] std::string debug() const;
};

/// Parses exactly one JSON text; white space may surround it, anything else
/// after it fails with "trailing characters". A repeated key keeps the last
/// value. Strings must be valid UTF-8 ("invalid unicode code point").
[[nodiscard]] std::expected<Value, Error> parse(std::string_view text);

/// The kind of a value as reader messages name it: "unit value" / "null",
/// "boolean `true`", "integer `5`", "floating point `2.5`", "string \"x\"",
/// "sequence", "map". A double is written in plain decimal with at least one
/// fraction digit ("floating point `10.0`", "floating point `100000000000000000000.0`",
/// "floating point `0.0000001`"); a string in double quotes with \" \\ \t \r \n
/// \0 escaped and other control characters as \u{hex}.
[[nodiscard]] std::string kind_text(const Value& value, NullWord null_word);

/// "invalid type: {kind}, expected {what}", unpositioned.
[[nodiscard]] Error invalid_type(const Value& value, NullWord null_word, std::string_view what);
/// "invalid value: {kind}, expected {what}", unpositioned.
[[nodiscard]] Error invalid_value(const Value& value, NullWord null_word, std::string_view what);
/// "missing field `{name}`", unpositioned.
[[nodiscard]] Error missing_field(std::string_view name);
/// "duplicate field `{name}`", unpositioned.
[[nodiscard]] Error duplicate_field(std::string_view name);
/// "invalid length {length}, expected {what}", unpositioned.
[[nodiscard]] Error invalid_length(std::size_t length, std::string_view what);

/// Compact text: no white space between tokens, no line break at the end.
[[nodiscard]] std::string write_compact(const Value& value);
[[nodiscard]] std::string write_compact(const OrderedValue& value);

/// Two-space pretty text: one member or element per line, "key": value,
/// "{}" / "[]" for empty containers, no line break after the last character.
[[nodiscard]] std::string write_pretty(const Value& value);
[[nodiscard]] std::string write_pretty(const OrderedValue& value);

/// A JSON string literal: quote, backslash and control characters escaped
/// (\b \t \n \f \r, others as \u00XX lower-case), everything else as UTF-8.
/// Invalid UTF-8 in the input is written as U+FFFD.
[[nodiscard]] std::string write_string(std::string_view text);
/// Appends write_string(text) to `out`, for writers that build a text in place.
void append_string(std::string& out, std::string_view text);

/// The shortest decimal text that reads back to the same double, keeping a
/// decimal point or an exponent: "1.0", "2.5", "1e20", "-0.0", "1e-7".
/// Plain decimal when the value lies in [1e-5, 1e16), else d.ddde±N with no
/// "+" and no leading zeros in the exponent. Non-finite values are written "null".
[[nodiscard]] std::string write_double(double value);

/// A pull reader over one JSON text, for typed records that must report the
/// reader's own messages at the reader's own positions (see Positions above).
/// Depth counts across all reads, so a record's own object is one level of the
/// 127. After any failure the reader must not be used further.
class Reader {
 public:
  Reader(std::string_view text, NullWord null_word);

  /// Skips white space (space, tab, LF, CR) and returns the next byte without
  /// consuming it; nullopt at the end of the text.
  [[nodiscard]] std::optional<char> peek();

  /// A failure with the given message where the reader stands ("at").
  /// Use it for a failure about the value just read.
  [[nodiscard]] Error error(std::string message) const;

  /// A failure of the record being read, placed as the full reader places it:
  /// right after the '}' or ']' when the container has just closed
  /// (next_key / next_element / end_array); after a key, behind the key and the
  /// white space that follows it (and behind a '}' found there); otherwise
  /// after white space, and the innermost container's closing bracket if it
  /// follows. An already positioned failure is returned unchanged.
  [[nodiscard]] Error fail(Error error) const;
  [[nodiscard]] Error fail(std::string message) const;

  /// Consumes '{' (after white space) or fails with "invalid type: {kind}, expected {what}".
  [[nodiscard]] std::expected<void, Error> begin_object(std::string_view what);
  /// The next member's key (unescaped, valid UTF-8), or nullopt when the object
  /// closes ('}' consumed). Handles the ',' between members and consumes the
  /// ':' after the key; when that ':' is missing, the next read fails with
  /// "expected `:`" (so a record can still report a duplicate key first).
  [[nodiscard]] std::expected<std::optional<std::string>, Error> next_key();

  /// Consumes '[' (after white space) or fails like begin_object.
  [[nodiscard]] std::expected<void, Error> begin_array(std::string_view what);
  /// True when another element follows (its ',' consumed); false when the array
  /// closes (']' consumed).
  [[nodiscard]] std::expected<bool, Error> next_element();
  /// Closes an array whose remaining elements the record does not take: ']'
  /// (after white space) or fails with "trailing characters" (another element),
  /// "trailing comma" or "EOF while parsing a list".
  [[nodiscard]] std::expected<void, Error> end_array();

  /// Reads any value into a dynamic value, counting depth from the current level.
  [[nodiscard]] std::expected<Value, Error> read_value();
  /// Reads a string, or fails with "invalid type: {kind}, expected {what}"
  /// (a scalar is consumed first, as the message reports it; an array or
  /// object is reported before its bracket).
  [[nodiscard]] std::expected<std::string, Error> read_string(std::string_view what = "a string");
  /// Reads a boolean, or fails like read_string.
  [[nodiscard]] std::expected<bool, Error> read_bool(std::string_view what = "a boolean");
  /// Reads a non-negative integer up to `max`, or fails like read_string; a
  /// negative integer or one above `max` fails with "invalid value: integer
  /// `{n}`, expected {what}", any other number with "invalid type: floating point …".
  [[nodiscard]] std::expected<std::uint64_t, Error> read_u64(std::string_view what = "u64",
                                                             std::uint64_t max = UINT64_MAX);
  /// Consumes the next value and returns "invalid type: {kind}, expected {what}"
  /// for it, for records that take neither of the forms they found.
  [[nodiscard]] Error invalid_type(std::string_view what);
  /// Skips one value of any kind, as the reader skips members a record does not
  /// name: syntax is checked, but not the nesting depth, the UTF-8 of strings,
  /// surrogate pairing or number ranges.
  [[nodiscard]] std::expected<void, Error> skip_value();

  /// After the top-level value: only white space may follow, else "trailing characters".
  [[nodiscard]] std::expected<void, Error> finish();

 private:
  struct Frame {
    bool object;
    bool first;
  };
  enum class Last { Other, Key, Closed };

  [[nodiscard]] Error error_at(std::size_t offset, std::string message) const;
  [[nodiscard]] Error peek_error(std::string message) const;
  [[nodiscard]] int skip_space();
  [[nodiscard]] std::expected<void, Error> before_value();
  [[nodiscard]] std::expected<void, Error> parse_ident(std::string_view rest);
  [[nodiscard]] std::expected<Value, Error> parse_number(bool positive);
  [[nodiscard]] std::expected<void, Error> ignore_number();
  [[nodiscard]] std::expected<std::string, Error> parse_string_body();
  [[nodiscard]] std::expected<void, Error> ignore_string_body();
  [[nodiscard]] std::expected<void, Error> parse_escape(std::string& out);
  [[nodiscard]] std::expected<std::uint16_t, Error> decode_hex_escape();
  [[nodiscard]] std::expected<Value, Error> parse_any();
  [[nodiscard]] std::expected<void, Error> ignore_any();
  [[nodiscard]] Error peek_invalid_type(std::string_view what);
  [[nodiscard]] std::expected<void, Error> open(bool object);
  void close();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  NullWord null_word_;
  std::vector<Frame> frames_;
  Last last_ = Last::Other;
  std::size_t last_pos_ = 0;            // where the last key ended / container closed
  std::optional<Error> colon_error_;    // the ':' after the last key was missing
};

}  // namespace corvel::json
