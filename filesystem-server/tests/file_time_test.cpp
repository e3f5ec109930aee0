/*
 * Checks file_time_text against a table of seconds and nanoseconds since 1970, each paired with
 * the exact text it must give.
 */
#include "file_time.hpp"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(FileTimeText, Table) {
  struct Case {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    const char* text;
  };
  // The fractions show the digits kept in groups of three with trailing zero groups dropped:
  // 500000000 gives ".500", 123456000 gives ".123456", and 0 gives no fraction.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {1709214307, 0, "2024-02-29T13:45:07+00:00"},
      {1709214307, 500000000, "2024-02-29T13:45:07.500+00:00"},
      {1709214307, 123456000, "2024-02-29T13:45:07.123456+00:00"},
      {1709214307, 123456789, "2024-02-29T13:45:07.123456789+00:00"},
      {1709214307, 1000, "2024-02-29T13:45:07.000001+00:00"},
      {1709214307, 1, "2024-02-29T13:45:07.000000001+00:00"},
      {253402300799, 0, "9999-12-31T23:59:59+00:00"},
      {253402300800, 0, "+10000-01-01T00:00:00+00:00"},
      {8210298412799, 0, "+262143-12-31T23:59:59+00:00"},
      // Before 1970 and past the year 262143 there is no text for the time.
      {-1, 0, "unknown"},
      {-1, 999999999, "unknown"},
      {8210298412800, 0, "unknown"},
      {INT64_MAX, 0, "unknown"},
  };
  for (const Case& c : cases) {
    // The message names the failing case as seconds.nanoseconds, so one broken row is found among
    // the rest.
    EXPECT_EQ(file_time_text(c.seconds, c.nanoseconds), c.text) << c.seconds << "." << c.nanoseconds;
  }
}

}  // namespace
}  // namespace pelmora
