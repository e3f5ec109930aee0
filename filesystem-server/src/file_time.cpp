/*
 * Turns a count of seconds and nanoseconds since 1970 into UTC RFC 3339 text. civil_from_days maps
 * a day number to a proleptic Gregorian year, month and day. file_time_text checks the ranges,
 * formats the date and time of day, and adds the shortest exact fraction.
 */
#include "file_time.hpp"

#include <cstdio>

namespace pelmora {

namespace {

/// Last year whose dates the file time text can name.
constexpr std::int64_t kMaxYear = 262143;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

/// Proleptic Gregorian date of a day number counted from 1970-01-01.
CivilDate civil_from_days(std::int64_t days) {
  // Worked example: days 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, so m 1, d 1, year
  // 1970.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2 ? 1 : 0), m, d};
}

}  // namespace

std::string file_time_text(std::int64_t seconds, std::int64_t nanoseconds) {
  // A negative time or nanoseconds outside 0..999999999 yields kUnknownTime.
  if (seconds < 0 || nanoseconds < 0 || nanoseconds >= 1'000'000'000) return kUnknownTime;
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // Day numbers far past the last year would overflow the date arithmetic.
  if (days > (kMaxYear - 1970 + 1) * 366) return kUnknownTime;
  const CivilDate date = civil_from_days(days);
  // The earlier bound allows 366 days for every year, so the real year is checked here too.
  if (date.year > kMaxYear) return kUnknownTime;

  char buf[64];
  // For example, seconds 86399 gives "1970-01-01T23:59:59".
  std::snprintf(buf, sizeof buf, "%s%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                date.year > 9999 ? "+" : "", static_cast<long long>(date.year), date.month,
                date.day, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  std::string text = buf;
  if (nanoseconds != 0) {
    // For example, 500000000 ns gives ".500", 1000 gives ".000001" and 1500 gives ".000001500".
    if (nanoseconds % 1'000'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanoseconds / 1'000'000));
    } else if (nanoseconds % 1'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanoseconds / 1'000));
    } else {
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanoseconds));
    }
    text += buf;
  }
  text += "+00:00";
  return text;
}

}  // namespace pelmora
