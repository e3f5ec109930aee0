#include "corvel/text.hpp"
#include "corvel/utf8.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvel {
namespace {

TEST(TextUtf8, ValidityTable) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
      {"\xF4\x8F\xBF\xBF", true},                       // U+10FFFF
      {"\xC0\xAF", false},                              // overlong '/'
      {"\xE0\x80\xAF", false},                          // overlong
      {"\xED\xA0\x80", false},                          // surrogate
      {"\xF4\x90\x80\x80", false},                      // above U+10FFFF
      {"\xC3", false},                                  // cut short
      {"\x80", false},                                  // lone continuation
      {"\xFF", false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
}

TEST(TextUtf8, ValidityAtEveryPlaceOfLongerText) {
  // Long ASCII runs are checked several bytes at a time; a bad or a good
  // multi-byte sequence must be seen wherever it falls in them.
  for (std::size_t at = 0; at < 24; ++at) {
    for (const auto& [piece, valid] : std::vector<std::pair<std::string, bool>>{
             {"\xFF", false}, {"\xC3", false}, {"\x80", false}, {"\xE2\x82", false},
             {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true}, {std::string(1, '\0'), true}}) {
      std::string text(24, 'a');
      text.insert(at, piece);
      EXPECT_EQ(is_valid_utf8(text), valid) << "at " << at << " piece " << piece;
      EXPECT_EQ(is_ascii(text), static_cast<unsigned char>(piece[0]) < 0x80) << "at " << at << " piece " << piece;
    }
  }
  EXPECT_TRUE(is_ascii(""));
  EXPECT_TRUE(is_ascii(std::string(24, '\x7F')));
}

TEST(TextUtf8, LossyDecodingReplacesMaximalSubparts) {
  EXPECT_EQ(to_lossy_utf8("ok"), "ok");
  EXPECT_EQ(to_lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated three-byte sequence is one replacement; the next byte starts afresh.
  EXPECT_EQ(to_lossy_utf8("\xE2\x82" "A"), "\xEF\xBF\xBD" "A");
  // A surrogate: the lead byte alone is a subpart, then each continuation.
  EXPECT_EQ(to_lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_lossy_utf8("\xF0\x9F\x98"), "\xEF\xBF\xBD");
}

TEST(TextTrim, UnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_whitespace("  a b \r\n"), "a b");
  EXPECT_EQ(trim_whitespace("\t\x0B\x0C"), "");
  EXPECT_EQ(trim_whitespace(""), "");
  EXPECT_EQ(trim_whitespace("\xC2\xA0x\xE2\x80\x83\xE3\x80\x80"), "x");  // NBSP, em space, ideographic space
  EXPECT_EQ(trim_whitespace("\xC2\x85x\xE2\x80\xA8"), "x");                // NEL, line separator
  EXPECT_EQ(trim_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");            // zero-width space is not white space
  EXPECT_EQ(trim_whitespace(" \xFF "), "\xFF");                           // invalid bytes stay
}

TEST(TextTrim, AsciiEndsAndOtherEndsAgree) {
  // Ends in ASCII are found without decoding; any other end falls back to
  // decoding the whole text. Each white-space end with each kind of inside.
  const std::vector<std::string> ends = {"", " ", "\t\r\n", "\xC2\xA0", " \xE3\x80\x80 ", "\xC2\x85\t"};
  const std::vector<std::string> insides = {"x", "a b", "\xC3\xA9", "\xC3\xA9 x", "x \xC3\xA9", "\xFF", "a\xFF",
                                            "\xE2\x80\x8B", "\xE2\x80"};
  for (const std::string& front : ends) {
    for (const std::string& back : ends) {
      for (const std::string& inside : insides) {
        EXPECT_EQ(trim_whitespace(front + inside + back), inside)
            << "front " << front.size() << " inside " << inside << " back " << back.size();
      }
    }
  }
}

}  // namespace
}  // namespace corvel
