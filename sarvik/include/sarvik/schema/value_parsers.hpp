#pragma once
// Readings of text as typed field values (integers, floats, booleans, IP
// addresses, base64 bytes), each with the error that says why a text is
// refused: the query parser reports these errors, JSON indexing only asks
// whether a text reads as a number.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sarvik/common/ip_addr.hpp"

namespace sarvik {

/// An integer text that does not read as the requested type.
struct ParseIntError {
  enum class Kind : std::uint8_t {
    /// No characters at all.
    Empty,
    /// A character that is not a digit, or a sign alone.
    InvalidDigit,
    /// Too large for the type.
    PosOverflow,
    /// Too small for the type.
    NegOverflow,
  };
  Kind kind;

  /// "ParseIntError { kind: InvalidDigit }".
  [[nodiscard]] std::string debug_text() const;
  friend bool operator==(const ParseIntError&, const ParseIntError&) = default;
};

/// A float text that does not read as a 64-bit float.
struct ParseFloatError {
  enum class Kind : std::uint8_t { Empty, Invalid };
  Kind kind;

  /// "ParseFloatError { kind: Invalid }".
  [[nodiscard]] std::string debug_text() const;
  friend bool operator==(const ParseFloatError&, const ParseFloatError&) = default;
};

/// A boolean text other than "true" and "false".
struct ParseBoolError {
  /// "ParseBoolError".
  [[nodiscard]] std::string debug_text() const { return "ParseBoolError"; }
  friend bool operator==(const ParseBoolError&, const ParseBoolError&) = default;
};

/// A text that is neither an IPv4 nor an IPv6 address.
struct AddrParseError {
  /// "invalid IP address syntax".
  [[nodiscard]] std::string message() const { return "invalid IP address syntax"; }
  friend bool operator==(const AddrParseError&, const AddrParseError&) = default;
};

/// A text that is not base64 in the standard alphabet with canonical padding.
struct Base64DecodeError {
  enum class Kind : std::uint8_t {
    /// A byte outside the alphabet, or padding where none can be (offset, byte).
    InvalidByte,
    /// A count of symbols that no input can have (the count).
    InvalidLength,
    /// A last symbol whose unused bits are not zero (offset, byte).
    InvalidLastSymbol,
    /// Padding missing or short.
    InvalidPadding,
  };
  Kind kind;
  std::size_t offset = 0;
  std::uint8_t byte = 0;
  std::size_t length = 0;

  /// "InvalidByte(0, 33)", "InvalidLength(5)", "InvalidLastSymbol(1, 66)", "InvalidPadding".
  [[nodiscard]] std::string debug_text() const;
  friend bool operator==(const Base64DecodeError&, const Base64DecodeError&) = default;
};

/// An optional "+" and ASCII digits.
[[nodiscard]] std::expected<std::uint64_t, ParseIntError> parse_u64(std::string_view text);
/// An optional "+" or "-" and ASCII digits.
[[nodiscard]] std::expected<std::int64_t, ParseIntError> parse_i64(std::string_view text);
/// An optional sign, then digits with an optional "." fraction (a digit on at
/// least one side) and an optional exponent, or inf, infinity or nan in any
/// letter case. Too large a value reads as infinity, too small as zero.
[[nodiscard]] std::expected<double, ParseFloatError> parse_f64(std::string_view text);
/// Exactly "true" or "false".
[[nodiscard]] std::expected<bool, ParseBoolError> parse_bool(std::string_view text);
/// An IPv4 address (four decimal octets, no leading zeros), returned in its
/// mapped form ::ffff:a.b.c.d, or an IPv6 address in its text forms (groups of
/// one to four hex digits, one "::" for one or more zero groups, an IPv4 tail).
[[nodiscard]] std::expected<common::Ipv6Addr, AddrParseError> parse_ip_addr(std::string_view text);
/// Base64 in the standard alphabet (A-Z a-z 0-9 + /) with canonical "="
/// padding; the empty text gives no bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Base64DecodeError> decode_base64(std::string_view text);

}  // namespace sarvik
