/*
 * Parses an RFC 3339 timestamp in the form YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM), with T
 * and Z accepted in either case, into a DateTime. Cursor consumes the text left to right and
 * advances only on a match. After parsing, field ranges are left to DateTime::from_utc. A leap
 * second (:60) is accepted only at 23:59 UTC on a month's last day.
 */
#include "sarvik/common/rfc3339.hpp"

#include <cstddef>
#include <cstdint>

namespace sarvik::common {

namespace {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  /// Exactly `n` ASCII digits as a number.
  std::optional<std::uint32_t> digits(std::size_t n) {
    // Fails without consuming anything if fewer than n characters remain or any of them is not a
    // digit.
    if (text_.size() - pos_ < n) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') {
        return std::nullopt;
      }
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    pos_ += n;
    return value;
  }

  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Expects an uppercase letter and also accepts its lowercase form, found by shifting from 'A' to
  // 'a'.
  bool literal_ignore_case(char upper) {
    return literal(upper) || literal(static_cast<char>(upper - 'A' + 'a'));
  }

  [[nodiscard]] bool next_is_digit() const {
    return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9';
  }
  // No bounds check; callers call next_is_digit first.
  char take() { return text_[pos_++]; }
  [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Returns false if the date is invalid or adding a day would overflow the int64 nanosecond range.
bool is_last_day_of_month(const CivilDateTime& utc) {
  // The day after is the first of a month.
  CivilDateTime next = utc;
  next.hour = 0;
  next.minute = 0;
  next.second = 0;
  next.nanosecond = 0;
  next.utc_offset_seconds = 0;
  const auto day = DateTime::from_utc(next);
  if (!day) {
    return false;
  }
  constexpr std::int64_t kNanosPerDay = 86'400'000'000'000;
  if (day->into_timestamp_nanos() > INT64_MAX - kNanosPerDay) {
    return false;
  }
  return DateTime::from_timestamp_nanos(day->into_timestamp_nanos() + kNanosPerDay).into_utc().day == 1;
}

}  // namespace

std::optional<DateTime> parse_rfc3339(std::string_view text) {
  Cursor in(text);
  CivilDateTime dt;
  const auto year = in.digits(4);
  if (!year || !in.literal('-')) return std::nullopt;
  const auto month = in.digits(2);
  if (!month || !in.literal('-')) return std::nullopt;
  const auto day = in.digits(2);
  if (!day || !in.literal_ignore_case('T')) return std::nullopt;
  const auto hour = in.digits(2);
  if (!hour || !in.literal(':')) return std::nullopt;
  const auto minute = in.digits(2);
  if (!minute || !in.literal(':')) return std::nullopt;
  const auto second = in.digits(2);
  if (!second) return std::nullopt;

  std::uint32_t nanosecond = 0;
  if (in.literal('.')) {
    if (!in.next_is_digit()) return std::nullopt;
    // Fills from the tenths place down: ".123" gives 123000000. After the ninth digit the
    // multiplier reaches 0, so further digits are consumed but add nothing.
    std::uint32_t multiplier = 100'000'000;
    while (in.next_is_digit()) {
      nanosecond += static_cast<std::uint32_t>(in.take() - '0') * multiplier;
      multiplier /= 10;
    }
  }

  std::int32_t offset_seconds = 0;
  if (!in.literal_ignore_case('Z')) {
    int sign = 0;
    if (in.literal('+')) {
      sign = 1;
    } else if (in.literal('-')) {
      sign = -1;
    } else {
      return std::nullopt;
    }
    const auto offset_hour = in.digits(2);
    // Offsets are limited to 23:59 in either direction, and the sign applies to the whole offset.
    if (!offset_hour || *offset_hour > 23 || !in.literal(':')) return std::nullopt;
    const auto offset_minute = in.digits(2);
    if (!offset_minute || *offset_minute > 59) return std::nullopt;
    offset_seconds = sign * static_cast<std::int32_t>(*offset_hour * 3600 + *offset_minute * 60);
  }
  if (!in.at_end()) return std::nullopt;

  dt.year = *year;
  dt.month = *month;
  dt.day = *day;
  dt.hour = *hour;
  dt.minute = *minute;
  dt.second = *second;
  dt.nanosecond = nanosecond;
  dt.utc_offset_seconds = offset_seconds;

  // Second 60 would fail from_utc, so it is parsed as the last nanosecond of second 59 and then
  // checked in UTC. For example, 23:59:60+01:00 lands at 22:59 UTC and is rejected.
  const bool leap_second = dt.second == 60;
  if (leap_second) {
    dt.second = 59;
    dt.nanosecond = 999'999'999;
  }
  const auto instant = DateTime::from_utc(dt);
  if (!instant) return std::nullopt;
  if (leap_second) {
    const CivilDateTime utc = instant->into_utc();
    if (utc.hour != 23 || utc.minute != 59 || !is_last_day_of_month(utc)) return std::nullopt;
  }
  return instant;
}

}  // namespace sarvik::common
