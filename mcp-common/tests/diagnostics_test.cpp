// The diagnostics helpers: the UTC time stamp and the event line.

#include "mcp/diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mcp {
namespace {

TEST(UtcTimestamp, MicrosecondsAndWideYears) {
  EXPECT_EQ(utc_timestamp(0, 0), "1970-01-01T00:00:00.000000Z");
  // 123456789 prints as .123456, so the fraction is cut to microseconds, not rounded.
  EXPECT_EQ(utc_timestamp(1735787045, 123456789), "2025-01-02T03:04:05.123456Z");
  // 253402300800 seconds is the start of year 10000, which is written with a leading '+' and five
  // digits.
  EXPECT_EQ(utc_timestamp(253402300800LL, 0), "+10000-01-01T00:00:00.000000Z");
}

TEST(EventLine, TimeLevelMessage) {
  const std::string line = event_line(LogLevel::Info, "hello");
  // 27 characters of time stamp, a space, the level padded to five characters, a space, "hello"
  // and the newline make 40 in all.
  ASSERT_EQ(line.size(), 27u + 1 + 5 + 1 + 5 + 1) << line;
  EXPECT_EQ(line.substr(27), "  INFO hello\n");
  EXPECT_EQ(line[10], 'T');
  EXPECT_EQ(line[26], 'Z');
  EXPECT_EQ(std::string(level_name(LogLevel::Warn)), " WARN");
  EXPECT_EQ(std::string(level_name(LogLevel::Error)), "ERROR");
  EXPECT_EQ(std::string(level_name(LogLevel::Debug)), "DEBUG");
}

}  // namespace
}  // namespace mcp
