/*
 * Checks that quoted_for_report quotes text, escapes quotes, backslashes and control characters,
 * and keeps non-ASCII letters unchanged.
 */
#include "diagnostics.hpp"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

TEST(QuotedForReport, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quoted_for_report("Failed to parse JSON: x"), "\"Failed to parse JSON: x\"");
  EXPECT_EQ(quoted_for_report("a\"b\\c\nd\re\tf"), R"("a\"b\\c\nd\re\tf")");
  EXPECT_EQ(quoted_for_report(std::string_view("\0\x1b\x7f", 3)), R"("\0\u{1b}\u{7f}")");
  EXPECT_EQ(quoted_for_report("é"), "\"é\"");
}

}  // namespace
}  // namespace lorvex
