/*
 * Tests ByteCount's decimal text and DateTime, an instant kept as signed 64-bit nanoseconds since
 * the Unix epoch. Conversions to coarser units truncate toward zero, and truncate cuts to a chosen
 * precision. from_utc builds an instant from civil fields plus an offset in seconds, and it fails
 * on invalid fields or on instants outside the nanosecond range. debug_string prints UTC with
 * trailing fraction zeros dropped.
 */
#include "sarvik/common/datetime.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "sarvik/common/byte_count.hpp"

namespace sarvik::common {
namespace {

TEST(ByteCountTest, HumanReadable) {
  // Units step by powers of 1000 and print with two decimals.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},
      {999, "999 B"},
      {1'000, "1.00 KB"},
      {1'500'000, "1.50 MB"},
      {999'999, "1000.00 KB"},
      {2'000'000'000, "2.00 GB"},
      {3'000'000'000'000, "3.00 TB"},
      {1'000'000'000'000'000, "1.00 PB"},
      {std::numeric_limits<std::uint64_t>::max(), "18446.74 PB"},
  };
  for (const auto& [n, text] : cases) {
    EXPECT_EQ(ByteCount{n}.human_readable(), text) << n;
    EXPECT_EQ(ByteCount{n}.to_string(), text);
  }
}

TEST(DateTimeTest, ConversionsTruncateTowardZero) {
  const DateTime minus_one = DateTime::from_timestamp_nanos(-1);
  // -1 ns truncates toward zero to 0 s, not down to -1, though debug_string shows the instant just
  // before the epoch.
  EXPECT_EQ(minus_one.into_timestamp_secs(), 0);
  EXPECT_EQ(minus_one.into_timestamp_micros(), 0);
  EXPECT_EQ(minus_one.debug_string(), "1969-12-31T23:59:59.999999999Z");
  EXPECT_EQ(DateTime::from_timestamp_nanos(-1'500'000'000).into_timestamp_secs(), -1);
  EXPECT_EQ(DateTime::from_timestamp_micros(7)->into_timestamp_nanos(), 7'000);
  EXPECT_EQ(DateTime::from_timestamp_nanos(7'999).into_timestamp_micros(), 7);
  EXPECT_EQ(DateTime::from_timestamp_secs(-2)->into_timestamp_nanos(), -2'000'000'000);
}

TEST(DateTimeTest, Truncation) {
  const DateTime t = DateTime::from_timestamp_nanos(1'234'567'891);
  EXPECT_EQ(t.truncate(DateTimePrecision::Seconds).into_timestamp_nanos(), 1'000'000'000);
  EXPECT_EQ(t.truncate(DateTimePrecision::Milliseconds).into_timestamp_nanos(), 1'234'000'000);
  EXPECT_EQ(t.truncate(DateTimePrecision::Microseconds).into_timestamp_nanos(), 1'234'567'000);
  EXPECT_EQ(t.truncate(DateTimePrecision::Nanoseconds).into_timestamp_nanos(), 1'234'567'891);
  // Truncation also moves toward zero for negative instants: -1.5 s becomes -1 s.
  EXPECT_EQ(DateTime::from_timestamp_nanos(-1'500'000'000).truncate(DateTimePrecision::Seconds).into_timestamp_nanos(),
            -1'000'000'000);
}

TEST(DateTimeTest, FromUtcAndDebugText) {
  auto t = DateTime::from_utc({2024, 1, 2, 3, 4, 5, 0, 0});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->into_timestamp_secs(), 1'704'164'645);
  EXPECT_EQ(t->debug_string(), "2024-01-02T03:04:05Z");
  auto frac = DateTime::from_utc({2024, 1, 2, 3, 4, 5, 250'000'000, 0});
  // Trailing fraction zeros are dropped: 250,000,000 ns prints as .25.
  EXPECT_EQ(frac->debug_string(), "2024-01-02T03:04:05.25Z");
  // An offset moves the instant to UTC.
  auto offset = DateTime::from_utc({2024, 1, 2, 5, 4, 5, 0, 2 * 3600});
  // 05:04:05 at an offset of +2 hours is 03:04:05 UTC.
  EXPECT_EQ(*offset, *t);
  EXPECT_EQ(DateTime::from_timestamp_nanos(0).debug_string(), "1970-01-01T00:00:00Z");
  // Leap day, and the calendar round trip.
  auto leap = DateTime::from_utc({2000, 2, 29, 23, 59, 59, 1, 0});
  ASSERT_TRUE(leap);
  EXPECT_EQ(leap->into_utc(), (CivilDateTime{2000, 2, 29, 23, 59, 59, 1, 0}));
  auto before = DateTime::from_utc({1900, 3, 1, 0, 0, 0, 0, 0});
  ASSERT_TRUE(before);
  // 1900 is before the epoch, so this checks the calendar for negative timestamps.
  EXPECT_EQ(before->debug_string(), "1900-03-01T00:00:00Z");
}

TEST(DateTimeTest, OutOfRangeIsNotADate) {
  // 64-bit nanoseconds cover 1677-09-21T00:12:43.145224192Z .. 2262-04-11T23:47:16.854775807Z.
  const auto max = DateTime::from_timestamp_nanos(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(max.debug_string(), "2262-04-11T23:47:16.854775807Z");
  EXPECT_EQ(DateTime::from_timestamp_nanos(std::numeric_limits<std::int64_t>::min()).debug_string(),
            "1677-09-21T00:12:43.145224192Z");
  EXPECT_TRUE(DateTime::from_utc({2262, 4, 11, 23, 47, 16, 854'775'807, 0}));
  // One nanosecond past the last representable instant overflows, so from_utc fails.
  EXPECT_FALSE(DateTime::from_utc({2262, 4, 11, 23, 47, 16, 854'775'808, 0}));
  EXPECT_FALSE(DateTime::from_utc({9999, 12, 31, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(DateTime::from_utc({1000, 1, 1, 0, 0, 0, 0, 0}));
  // Coarser units are scaled to nanoseconds, so values past that range fail instead of wrapping;
  // 10^10 s is about 317 years after 1970.
  EXPECT_FALSE(DateTime::from_timestamp_micros(std::numeric_limits<std::int64_t>::max()));
  EXPECT_FALSE(DateTime::from_timestamp_secs(10'000'000'000LL));
  EXPECT_FALSE(DateTime::from_timestamp_millis(std::numeric_limits<std::int64_t>::min()));
  // Fields out of their range.
  EXPECT_FALSE(DateTime::from_utc({2023, 2, 29, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(DateTime::from_utc({2023, 13, 1, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(DateTime::from_utc({2023, 1, 1, 24, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace sarvik::common
