#include "tags.hpp"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

using Tags = std::vector<std::string>;

TEST(ExtractTags, FindsTagsWithTheirBoundaries) {
  EXPECT_EQ(extract_tags("see #Todo, #todo and #ml."), (Tags{"Todo", "ml", "todo"}));
  EXPECT_EQ(extract_tags("#x/y-z."), (Tags{"x/y-z"}));
  EXPECT_EQ(extract_tags("#1"), (Tags{"1"}));
  EXPECT_EQ(extract_tags("end #a!"), (Tags{"a"}));
  EXPECT_EQ(extract_tags("x #a:"), (Tags{"a"}));
  EXPECT_EQ(extract_tags("(#a)"), Tags{});
  EXPECT_EQ(extract_tags("#a]"), Tags{});
  EXPECT_EQ(extract_tags("#a-"), Tags{});
  EXPECT_EQ(extract_tags("# Heading"), Tags{});
  EXPECT_EQ(extract_tags("a#b"), Tags{});
  EXPECT_EQ(extract_tags(""), Tags{});
}

TEST(ExtractTags, ConsumedSeparatorHidesTheNextTag) {
  EXPECT_EQ(extract_tags("#a #b #c"), (Tags{"a", "c"}));
  EXPECT_EQ(extract_tags("#a\n#b"), (Tags{"a"}));
  // The start of the text matches only once: a later search never treats its
  // own starting point as the beginning.
  EXPECT_EQ(extract_tags("#a #b"), (Tags{"a"}));
}

TEST(ExtractTags, UnicodeWhiteSpaceSeparates) {
  // U+00A0 before, U+3000 after; U+2003 between two tags.
  EXPECT_EQ(extract_tags("x\xC2\xA0#tag\xE3\x80\x80y"), (Tags{"tag"}));
  EXPECT_EQ(extract_tags("x\xE2\x80\x83#one\xE2\x80\x83 #two"), (Tags{"one", "two"}));
  // Other non-ASCII characters are no separators.
  EXPECT_EQ(extract_tags("é#tag"), Tags{});
}

TEST(ExtractTags, TagsInHeadingsAndCode) {
  EXPECT_EQ(extract_tags("## Title #project\n```\nrun #inline\n```\n"),
            (Tags{"inline", "project"}));
}

}  // namespace
}  // namespace lorvex
