#pragma once
// The shortest decimal digits of a double: the fewest significant digits that
// read back to the same value (the closest such digits when several qualify).

#include <charconv>
#include <string>

namespace corvel::json::detail {

/// A finite, nonzero |value| as digits × 10^exponent, digits without leading
/// or trailing zeros.
struct ShortestDecimal {
  std::string digits;
  int exponent = 0;
};

/// `value` must be finite and nonzero; its sign is ignored.
[[nodiscard]] inline ShortestDecimal shortest_decimal(double value) {
  if (value < 0) value = -value;
  // Scientific shortest form "d.ddde±x": at most 17 digits, "e-324" at worst.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  ShortestDecimal out;
  const char* p = buffer;
  int fraction_digits = 0;
  bool after_point = false;
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p == '.') {
      after_point = true;
      continue;
    }
    out.digits += *p;
    if (after_point) ++fraction_digits;
  }
  int exponent = 0;
  if (p < result.ptr) {
    ++p;  // 'e'
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p < result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  while (out.digits.size() > 1 && out.digits.back() == '0') {
    out.digits.pop_back();
    --fraction_digits;
  }
  out.exponent = exponent - fraction_digits;
  return out;
}

}  // namespace corvel::json::detail
