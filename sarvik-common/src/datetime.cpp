/*
 * Converts between DateTime, a signed 64-bit count of nanoseconds since the Unix epoch, and
 * CivilDateTime fields in the proleptic Gregorian calendar. Inputs are scaled in 128-bit
 * arithmetic and then range-checked back to 64 bits, so overflow yields nullopt instead of
 * wrapping. from_utc validates the fields and subtracts the UTC offset. into_utc uses floor
 * division so that negative instants map to the right earlier day and time.
 */
#include "sarvik/common/datetime.hpp"

#include <cstdio>
#include <limits>

#include "sarvik/common/u128.hpp"

namespace sarvik::common {

namespace {

constexpr std::int64_t kNanosPerSec = 1'000'000'000;
constexpr std::int64_t kSecsPerDay = 86'400;

// Any result outside the int64 range is reported as nullopt; this is how every from_timestamp_*
// and from_utc detects overflow.
std::optional<DateTime> from_i128(i128 nanos) {
  if (nanos < std::numeric_limits<std::int64_t>::min() || nanos > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return DateTime::from_timestamp_nanos(static_cast<std::int64_t>(nanos));
}

// Gregorian rule: 2000 is a leap year, 1900 is not, and 2024 is.
bool is_leap(i128 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint32_t days_in_month(i128 y, std::uint32_t m) {
  static constexpr std::uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (era-based algorithm).
i128 days_from_civil(i128 y, std::uint32_t m, std::uint32_t d) {
  // Counts March as month 0 so that the leap day falls at the end of the year. Trace for year
  // 1970, month 1, day 1: y=1969, era=4, yoe=369, mp=10, doy=306, doe=135080, and
  // 4*146097+135080-719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const i128 era = (y >= 0 ? y : y - 399) / 400;
  const i128 yoe = y - era * 400;
  const i128 mp = (m + 9) % 12;
  const i128 doy = (153 * mp + 2) / 5 + d - 1;
  const i128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil. For z=0: z=719468, era=4, doe=135080, yoe=369, doy=306, mp=10, so
// d=1, m=1, y=369+1600+1=1970.
void civil_from_days(std::int64_t z, std::int64_t& y, std::uint32_t& m, std::uint32_t& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

std::optional<DateTime> DateTime::from_timestamp_micros(std::int64_t micros) {
  return from_i128(static_cast<i128>(micros) * 1'000);
}

std::optional<DateTime> DateTime::from_timestamp_millis(std::int64_t millis) {
  return from_i128(static_cast<i128>(millis) * 1'000'000);
}

std::optional<DateTime> DateTime::from_timestamp_secs(std::int64_t secs) {
  return from_i128(static_cast<i128>(secs) * kNanosPerSec);
}

std::optional<DateTime> DateTime::from_utc(const CivilDateTime& dt) {
  if (dt.month < 1 || dt.month > 12) return std::nullopt;
  if (dt.day < 1 || dt.day > days_in_month(dt.year, dt.month)) return std::nullopt;
  if (dt.hour > 23 || dt.minute > 59 || dt.second > 59 || dt.nanosecond > 999'999'999) return std::nullopt;
  const i128 days = days_from_civil(dt.year, dt.month, dt.day);
  // The offset is subtracted because local time runs ahead of UTC by utc_offset_seconds; 01:00 at
  // +01:00 is 00:00 UTC.
  const i128 secs = days * kSecsPerDay + dt.hour * 3600 + dt.minute * 60 + dt.second - dt.utc_offset_seconds;
  return from_i128(secs * kNanosPerSec + dt.nanosecond);
}

// Integer division truncates toward zero, so instants before the epoch round up: -1500 ns at
// Microseconds becomes -1000.
DateTime DateTime::truncate(DateTimePrecision precision) const {
  std::int64_t unit = 1;
  switch (precision) {
    case DateTimePrecision::Seconds: unit = 1'000'000'000; break;
    case DateTimePrecision::Milliseconds: unit = 1'000'000; break;
    case DateTimePrecision::Microseconds: unit = 1'000; break;
    case DateTimePrecision::Nanoseconds: unit = 1; break;
  }
  return DateTime((nanos_ / unit) * unit);
}

CivilDateTime DateTime::into_utc() const {
  // Floor division so that instants before 1970 land on the right day.
  std::int64_t secs = nanos_ / kNanosPerSec;
  // For nanos_ = -1, sub becomes 999999999 and secs -1, then sod becomes 86399 and days -1, giving
  // 23:59:59.999999999 on the previous day.
  std::int64_t sub = nanos_ % kNanosPerSec;
  if (sub < 0) {
    sub += kNanosPerSec;
    secs -= 1;
  }
  std::int64_t days = secs / kSecsPerDay;
  std::int64_t sod = secs % kSecsPerDay;
  if (sod < 0) {
    sod += kSecsPerDay;
    days -= 1;
  }
  CivilDateTime out;
  civil_from_days(days, out.year, out.month, out.day);
  out.hour = static_cast<std::uint32_t>(sod / 3600);
  out.minute = static_cast<std::uint32_t>(sod / 60 % 60);
  out.second = static_cast<std::uint32_t>(sod % 60);
  out.nanosecond = static_cast<std::uint32_t>(sub);
  return out;
}

std::string DateTime::debug_string() const {
  const CivilDateTime c = into_utc();
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(c.year), c.month,
                        c.day, c.hour, c.minute, c.second);
  std::string out(buf, static_cast<std::size_t>(n));
  // Trailing zeros of the nine-digit fraction are dropped, so 500000000 prints as ".5", and a zero
  // fraction prints nothing.
  if (c.nanosecond != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09u", c.nanosecond);
    std::string f(frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  out += "Z";
  return out;
}

}  // namespace sarvik::common
