#include "corvel/debug_quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace corvel {
namespace {

TEST(DebugQuote, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quote("Failed to parse JSON: x"), "\"Failed to parse JSON: x\"");
  EXPECT_EQ(debug_quote("a\"b\\c\nd\re\tf"), R"("a\"b\\c\nd\re\tf")");
  // The explicit length keeps the leading NUL byte, which would otherwise end the literal.
  EXPECT_EQ(debug_quote(std::string_view("\0\x1b\x7f", 3)), R"("\0\u{1b}\u{7f}")");
  EXPECT_EQ(debug_quote("é"), "\"é\"");
  // Bytes that are not UTF-8 (a path, say) show one by one.
  EXPECT_EQ(debug_quote("/v/a\xFF" "b\xC3"), R"("/v/a\xFFb\xC3")");
}

TEST(DebugQuoteTest, EscapesLikeADebugString) {
  EXPECT_EQ(debug_quote("meta.json"), "\"meta.json\"");
  EXPECT_EQ(debug_quote("a\"b\\c\n\t\r"), "\"a\\\"b\\\\c\\n\\t\\r\"");
  EXPECT_EQ(debug_quote(std::string_view("\0\x1b", 2)), "\"\\0\\u{1b}\"");
  EXPECT_EQ(debug_quote("é"), "\"é\"");
  EXPECT_EQ(debug_quote("\xff"), "\"\\xFF\"");
}

}  // namespace
}  // namespace corvel
