#pragma once
// Reading of RFC 3339 date-times, as JSON values and query text carry them.

#include <optional>
#include <string_view>

#include "sarvik/common/datetime.hpp"

namespace sarvik::common {

/// Parses a whole RFC 3339 date-time with offset: YYYY-MM-DD, 'T' (or 't'),
/// hh:mm:ss, an optional '.' and one or more fraction digits (digits past the
/// ninth are ignored), then 'Z' (or 'z') or +hh:mm / -hh:mm. A second of 60 is
/// taken only as the stand-in for a leap second (23:59:60 UTC on the last day
/// of a month), as 23:59:59.999999999. The instant is converted to UTC with
/// full nanosecond precision. None when the text has any other form, a field
/// is out of range, or the instant lies outside the 64-bit nanosecond range
/// (such a text is not a date).
[[nodiscard]] std::optional<DateTime> parse_rfc3339(std::string_view text);

}  // namespace sarvik::common
