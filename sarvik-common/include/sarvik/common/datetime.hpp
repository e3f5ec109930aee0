#pragma once
// `DateTime`: the engine's timestamp, a signed 64-bit count of nanoseconds
// since 1970-01-01T00:00:00 UTC (about 292 years either side of 1970).
// Conversions compute in 128 bits: an instant outside that range is not a
// date (the conversion answers none), never a wrapped, wrong instant.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace sarvik::common {

/// How finely a date field keeps its values (codes as stored in the schema).
enum class DateTimePrecision : std::uint8_t {
  Seconds = 0,
  Milliseconds = 1,
  Microseconds = 2,
  Nanoseconds = 3,
};

/// A calendar date-time with its offset from UTC, as parsers produce it.
struct CivilDateTime {
  std::int64_t year = 1970;
  std::uint32_t month = 1;       ///< 1..12
  std::uint32_t day = 1;         ///< 1..days in month
  std::uint32_t hour = 0;        ///< 0..23
  std::uint32_t minute = 0;      ///< 0..59
  std::uint32_t second = 0;      ///< 0..59
  std::uint32_t nanosecond = 0;  ///< 0..999,999,999
  std::int32_t utc_offset_seconds = 0;  ///< local time = UTC + offset

  friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
};

/// A UTC instant in nanoseconds. Ordered by instant.
class DateTime {
 public:
  constexpr DateTime() = default;

  [[nodiscard]] static constexpr DateTime from_timestamp_nanos(std::int64_t nanos) {
    return DateTime(nanos);
  }
  /// micros x 1,000; none when that leaves the 64-bit range.
  [[nodiscard]] static std::optional<DateTime> from_timestamp_micros(std::int64_t micros);
  /// millis x 1,000,000; none when that leaves the 64-bit range.
  [[nodiscard]] static std::optional<DateTime> from_timestamp_millis(std::int64_t millis);
  /// secs x 1,000,000,000; none when that leaves the 64-bit range.
  [[nodiscard]] static std::optional<DateTime> from_timestamp_secs(std::int64_t secs);
  /// The instant of a calendar date-time (converted to UTC by its offset);
  /// none when a field is out of its range or the instant lies outside the
  /// 64-bit nanosecond range.
  [[nodiscard]] static std::optional<DateTime> from_utc(const CivilDateTime& date_time);

  [[nodiscard]] constexpr std::int64_t into_timestamp_nanos() const { return nanos_; }
  /// Truncating (toward zero) division by 1,000.
  [[nodiscard]] constexpr std::int64_t into_timestamp_micros() const { return nanos_ / 1'000; }
  /// Truncating division by 1,000,000.
  [[nodiscard]] constexpr std::int64_t into_timestamp_millis() const { return nanos_ / 1'000'000; }
  /// Truncating division by 1,000,000,000 (-1 ns -> 0 s).
  [[nodiscard]] constexpr std::int64_t into_timestamp_secs() const { return nanos_ / 1'000'000'000; }

  /// Cuts the value to `precision` (truncating division and multiplying back).
  [[nodiscard]] DateTime truncate(DateTimePrecision precision) const;
  /// The instant as a UTC calendar date-time (offset 0).
  [[nodiscard]] CivilDateTime into_utc() const;
  /// RFC 3339 in UTC: "2024-01-02T03:04:05Z", with ".{nanoseconds}" (trailing
  /// zeros removed) when the sub-second part is not zero: "...05.25Z".
  [[nodiscard]] std::string debug_string() const;

  friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  constexpr explicit DateTime(std::int64_t nanos) : nanos_(nanos) {}
  std::int64_t nanos_ = 0;
};

}  // namespace sarvik::common
