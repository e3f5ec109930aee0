/*
 * Tests conversion of facets between slash-separated display text and an encoded form whose
 * segments are joined by NUL bytes. Each case must read back to the same facet from both forms.
 * Text that does not start with a slash must fail with an error that carries the input and a
 * formatted message.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sarvik/schema/facet.hpp"

namespace sarvik {
namespace {

using namespace std::string_literals;

TEST(Facet, ParseAndDisplay) {
  struct Case {
    std::string text;
    std::string encoded;
    std::string display;
  };
  // A backslash escapes a slash or backslash inside a segment, and a trailing lone backslash is
  // dropped. An escaped ordinary character reads as itself, so "/\\x/y" displays as "/x/y".
  const std::vector<Case> cases = {
      {"/", "", "/"},
      {"/a/b", "a\0b"s, "/a/b"},
      {"/a/", "a\0"s, "/a/"},
      {"//", "\0"s, "//"},
      {"/a\\/b", "a/b", "/a\\/b"},
      {"/a\\\\b", "a\\b", "/a\\\\b"},
      {"/a\\", "a", "/a"},
      {"/\\x/y", "x\0y"s, "/x/y"},
      {"/caf\xC3\xA9/\xE4\xB8\xAD", "caf\xC3\xA9\0\xE4\xB8\xAD"s, "/caf\xC3\xA9/\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    const auto facet = Facet::from_text(c.text);
    ASSERT_TRUE(facet.has_value()) << c.text;
    EXPECT_EQ(facet->encoded_str(), c.encoded) << c.text;
    EXPECT_EQ(facet->to_string(), c.display) << c.text;
    // The display text reads back to the same facet.
    EXPECT_EQ(Facet::from_text(facet->to_string()), facet) << c.text;
    EXPECT_EQ(Facet::from_encoded(c.encoded), *facet);
  }
  EXPECT_TRUE(Facet::from_text("/")->is_root());
  EXPECT_EQ(Facet::from_text("/a/b")->debug_text(), "Facet(/a/b)");
  EXPECT_EQ(Facet::root().to_string(), "/");
}

TEST(Facet, TextWithoutLeadingSlashFails) {
  // " /a" fails because the slash must be the very first character; a leading space is not
  // skipped.
  for (const std::string text : {"", "a/b", " /a"}) {
    const auto facet = Facet::from_text(text);
    ASSERT_FALSE(facet.has_value()) << text;
    EXPECT_EQ(facet.error().text, text);
    EXPECT_EQ(facet.error().message(), "Failed to parse the facet string: '" + text + "'");
  }
  EXPECT_EQ(Facet::from_text("").error().message(), "Failed to parse the facet string: ''");
}

}  // namespace
}  // namespace sarvik
