/*
 * Table-driven checks of find_matches_in_content. Each Case gives content, a query, the two flags
 * and the expected list of (line, column, trimmed context) in order of occurrence. A last test
 * fixes the JSON form of one match.
 */
#include "match_finder.hpp"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

// The name field becomes the generated test name through the lambda at the end of the
// instantiation.
struct Case {
  const char* name;
  std::string content;
  std::string query;
  bool case_sensitive;
  bool whole_word;
  std::vector<ContentMatch> expected;
};

class FindMatches : public ::testing::TestWithParam<Case> {};

TEST_P(FindMatches, ReportsEveryOccurrence) {
  const Case& c = GetParam();
  EXPECT_EQ(find_matches_in_content(c.content, c.query, c.case_sensitive, c.whole_word), c.expected);
}

// Notable rules in these cases. Overlapping hits all count, so "aa" in "aaaa" gives columns 1, 2
// and 3. Columns are 1-based byte offsets, so "cat" in "éé cat" is at 6, because each é takes two
// bytes. An empty query matches at every byte position, including one past the line end. A final
// "\n" adds no empty last line. Underscore counts as a word boundary, but accented letters and
// digits do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindMatches,
    ::testing::Values(
        Case{"Overlapping", "aaaa", "aa", true, false, {{1, 1, "aaaa"}, {1, 2, "aaaa"}, {1, 3, "aaaa"}}},
        Case{"CaseInsensitive", "foo FOO Foo\nbar", "Foo", false, false,
             {{1, 1, "foo FOO Foo"}, {1, 5, "foo FOO Foo"}, {1, 9, "foo FOO Foo"}}},
        Case{"CaseSensitive", "foo FOO Foo", "Foo", true, false, {{1, 9, "foo FOO Foo"}}},
        Case{"WholeWordUnderscoreIsBoundary", "cat_food", "cat", false, true, {{1, 1, "cat_food"}}},
        Case{"WholeWordParentheses", "(cat)", "cat", false, true, {{1, 2, "(cat)"}}},
        Case{"WholeWordInsideWord", "cats", "cat", false, true, {}},
        Case{"WholeWordAfterAccents", "éé cat", "cat", false, true, {{1, 6, "éé cat"}}},
        Case{"WholeWordNextToAccentedLetter", "écat catö", "cat", false, true, {}},
        Case{"WholeWordNextToDigit", "7cat cat2", "cat", false, true, {}},
        Case{"MultiByteQuery", "ééé", "éé", true, false, {{1, 1, "ééé"}, {1, 3, "ééé"}}},
        Case{"TrimmedContext", "  hello world  ", "world", true, false, {{1, 9, "hello world"}}},
        Case{"CrLfLines", "a\r\nb foo\r\nfoo", "foo", true, false, {{2, 3, "b foo"}, {3, 1, "foo"}}},
        Case{"LeadingSpaceQuery", "world x world\nworld", " world", true, false,
             {{1, 8, "world x world"}}},
        Case{"QueryWithLineBreak", "a\nb", "a\nb", true, false, {}},
        Case{"NoEmptyLastLine", "x\n", "", true, false, {{1, 1, "x"}, {1, 2, "x"}}},
        Case{"EmptyQueryStopsAtLineEnd", "ab\n\nc", "", true, false,
             {{1, 1, "ab"}, {1, 2, "ab"}, {1, 3, "ab"}, {2, 1, ""}, {3, 1, "c"}, {3, 2, "c"}}},
        // Columns count bytes of the lower-cased line: U+0130 (2 bytes) lower-cases
        // to "i" and a combining dot (3 bytes).
        Case{"LowerCaseChangesLength", "\xC4\xB0x", "X", false, false, {{1, 4, "\xC4\xB0x"}}},
        Case{"NoOccurrence", "nothing here", "zzz", false, false, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The compact text lists the keys in the order column, context, line, and the numbers appear as
// plain integers.
TEST(FindMatchesJson, KeysAndValues) {
  EXPECT_EQ(corvel::json::write_compact(to_json(ContentMatch{2, 5, "ab"})),
            R"({"column":5,"context":"ab","line":2})");
}

}  // namespace
}  // namespace lorvex
