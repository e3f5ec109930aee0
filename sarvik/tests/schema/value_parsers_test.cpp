/*
 * Checks the text parsers for u64, i64, f64, bool, IP address and base64 against expected values
 * or exact error text. outcome reduces each std::expected to one string, so a success and a
 * failure can share the same expected column in the case tables.
 */
#include "sarvik/schema/value_parsers.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sarvik {
namespace {

// On success, addresses are printed in their text form, byte vectors as raw characters, and
// numbers with std::to_string. On failure, address errors give message() and all others give
// debug_text().
template <typename T, typename E>
std::string outcome(const std::expected<T, E>& result) {
  if (result) {
    if constexpr (std::is_same_v<T, common::Ipv6Addr>) {
      return result->to_string();
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      return std::string(result->begin(), result->end());
    } else {
      return std::to_string(*result);
    }
  }
  if constexpr (std::is_same_v<E, AddrParseError>) {
    return result.error().message();
  } else {
    return result.error().debug_text();
  }
}

struct Case {
  std::string text;
  std::string expected;
};

TEST(ValueParsers, Integers) {
  constexpr std::string_view kInvalid = "ParseIntError { kind: InvalidDigit }";
  // A leading '+' and leading zeros are accepted. Any '-' is invalid for u64, and so are spaces
  // and underscores. Overflow is reported as soon as the digits pass the range, so
  // "99999999999999999999x" gives PosOverflow rather than InvalidDigit.
  for (const auto& [text, expected] : std::vector<Case>{
           {"0", "0"},
           {"+42", "42"},
           {"007", "7"},
           {"18446744073709551615", "18446744073709551615"},
           {"18446744073709551616", "ParseIntError { kind: PosOverflow }"},
           {"99999999999999999999x", "ParseIntError { kind: PosOverflow }"},
           {"", "ParseIntError { kind: Empty }"},
           {"+", std::string(kInvalid)},
           {"-", std::string(kInvalid)},
           {"-5", std::string(kInvalid)},
           {"abc", std::string(kInvalid)},
           {"1_000", std::string(kInvalid)},
           {" 1", std::string(kInvalid)},
           {"++1", std::string(kInvalid)},
       }) {
    EXPECT_EQ(outcome(parse_u64(text)), expected) << "u64 text: " << text;
  }
  // Both i64 bounds parse exactly. One past either bound reports the overflow in that direction,
  // and a lone or doubled sign is an invalid digit.
  for (const auto& [text, expected] : std::vector<Case>{
           {"-5", "-5"},
           {"+5", "5"},
           {"9223372036854775807", "9223372036854775807"},
           {"9223372036854775808", "ParseIntError { kind: PosOverflow }"},
           {"-9223372036854775808", "-9223372036854775808"},
           {"-9223372036854775809", "ParseIntError { kind: NegOverflow }"},
           {"", "ParseIntError { kind: Empty }"},
           {"-", std::string(kInvalid)},
           {"--5", std::string(kInvalid)},
           {"5.0", std::string(kInvalid)},
       }) {
    EXPECT_EQ(outcome(parse_i64(text)), expected) << "i64 text: " << text;
  }
}

TEST(ValueParsers, Floats) {
  // A sign, a missing digit on either side of the dot, and an exponent marker in either case are
  // accepted. Values out of range become infinity or zero instead of failing.
  for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{
           {"1.5", 1.5}, {"-2", -2.0}, {"+.5", 0.5}, {"5.", 5.0}, {"1e3", 1000.0}, {"1E-2", 0.01},
           {"2.5e+1", 25.0}, {"inf", INFINITY}, {"-Infinity", -INFINITY}, {"1e400", INFINITY}, {"1e-400", 0.0},
       }) {
    const auto parsed = parse_f64(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  // NaN never compares equal, so it is checked with isnan.
  EXPECT_TRUE(std::isnan(parse_f64("NaN").value()));
  EXPECT_EQ(parse_f64("").error().debug_text(), "ParseFloatError { kind: Empty }");
  // Hex, surrounding spaces, a comma, an incomplete exponent and a partial "infinity" are all
  // rejected with the same Invalid kind.
  for (const std::string text : {"+", ".", "e5", "1e", "1e+", "1.5.2", "abc", "0x10", " 1", "1 ", "infinit", "1,5"}) {
    EXPECT_EQ(outcome(parse_f64(text)), "ParseFloatError { kind: Invalid }") << text;
  }
}

TEST(ValueParsers, Booleans) {
  EXPECT_TRUE(parse_bool("true").value());
  EXPECT_FALSE(parse_bool("false").value());
  // Only the exact lowercase words parse. Other spellings, digits and trailing spaces all fail.
  for (const std::string text : {"", "True", "yes", "1", "true "}) {
    EXPECT_EQ(outcome(parse_bool(text)), "ParseBoolError") << text;
  }
}

TEST(ValueParsers, IpAddresses) {
  for (const auto& [text, expected] : std::vector<Case>{
           {"127.0.0.1", "::ffff:127.0.0.1"},
           {"0.0.0.0", "::ffff:0.0.0.0"},
           {"255.255.255.255", "::ffff:255.255.255.255"},
           {"::", "::"},
           {"::1", "::1"},
           {"fe80::1", "fe80::1"},
           {"1::", "1::"},
           {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
           {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
           {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
           {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
           {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
           {"ABCD:EF01::", "abcd:ef01::"},
           {"0000:0::", "::"},
       }) {
    EXPECT_EQ(outcome(parse_ip_addr(text)), expected) << "address text: " << text;
  }
  // Rejected: leading zeros in an octet, more than one "::", too many groups, a dotted quad
  // anywhere but the end of a short enough address, brackets and zone suffixes.
  for (const std::string text : {
           "", "300.1.1.1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.04", "1.2.3.4 ", "a.b.c.d", ":", ":1", "1:",
           ":::", "1::2::3", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8::", "::1:2:3:4:5:6:7:8", "12345::", "g::",
           "1.2.3.4::", "::1.2.3.4:1", "1:2:3:4:5:6:7:1.2.3.4", "[::1]", "fe80::1%eth0",
       }) {
    EXPECT_EQ(outcome(parse_ip_addr(text)), "invalid IP address syntax") << "address text: " << text;
  }
}

TEST(ValueParsers, Base64) {
  // The standard alphabet with padding is required. A bad byte is reported with its offset and
  // value, a length leaving a single trailing symbol gives InvalidLength, and missing padding
  // gives InvalidPadding. A last symbol with nonzero unused bits, as in "aB==" against "aA==",
  // gives InvalidLastSymbol.
  for (const auto& [text, expected] : std::vector<Case>{
           {"", ""},
           {"aGVsbG8=", "hello"},
           {"aGVsbG8h", "hello!"},
           {"aGk=", "hi"},
           {"aA==", "h"},
           {"+/+/", "\xfb\xff\xbf"},
           {"!!!!", "InvalidByte(0, 33)"},
           {"aGV sbG8=", "InvalidByte(3, 32)"},
           {"aGVsbG8-", "InvalidByte(7, 45)"},
           {"====", "InvalidByte(0, 61)"},
           {"a===", "InvalidByte(1, 61)"},
           {"aA=a", "InvalidByte(2, 61)"},
           {"aA===", "InvalidByte(2, 61)"},
           {"aGk==", "InvalidByte(3, 61)"},
           {"aGVsbG8=aGk=", "InvalidByte(7, 61)"},
           {"a", "InvalidLength(1)"},
           {"aGVsb", "InvalidLength(5)"},
           {"aA", "InvalidPadding"},
           {"aA=", "InvalidPadding"},
           {"aGk", "InvalidPadding"},
           {"aB==", "InvalidLastSymbol(1, 66)"},
           {"aGl=", "InvalidLastSymbol(2, 108)"},
       }) {
    EXPECT_EQ(outcome(decode_base64(text)), expected) << "base64 text: " << text;
  }
}

}  // namespace
}  // namespace sarvik
