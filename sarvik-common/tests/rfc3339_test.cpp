/*
 * Checks that RFC 3339 timestamps parse to UTC nanoseconds with their offsets applied. Offsets
 * without minutes or without a colon, two-digit years and empty text are rejected.
 */
#include "sarvik/common/rfc3339.hpp"

#include <gtest/gtest.h>

namespace sarvik::common {
namespace {

TEST(Rfc3339, ParsesOffsetsToUtc) {
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00Z")->into_timestamp_nanos(), 0);
  EXPECT_EQ(parse_rfc3339("1970-01-01T01:00:00+01:00")->into_timestamp_nanos(), 0);
  // The offset is subtracted, so 23:00 at -01:00 becomes midnight UTC.
  EXPECT_EQ(parse_rfc3339("1969-12-31T23:00:00-01:00")->into_timestamp_nanos(), 0);
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00.5Z")->into_timestamp_nanos(), 500'000'000);
  EXPECT_FALSE(parse_rfc3339("1970-01-01T00:00:00+01").has_value());
  EXPECT_FALSE(parse_rfc3339("1970-01-01T00:00:00+0100").has_value());
  EXPECT_FALSE(parse_rfc3339("70-01-01T00:00:00Z").has_value());
  EXPECT_FALSE(parse_rfc3339("").has_value());
}

}  // namespace
}  // namespace sarvik::common
