/*
 * Tests the tools' argument decoding and the search_content result writer directly, with no server
 * process. failure_of builds a SearchServer over a missing vault and returns the error text of
 * handle_tool_call, so decoding failures and unknown tool names are checked without any index. The
 * decode functions are called on their own to show defaults, ignored extras and the positional
 * array form. write_content_search_result is fed hand-made hits to show which survive the literal
 * rescan.
 */
#include "tool_args.hpp"

#include <gtest/gtest.h>

#include "search_server.hpp"

namespace lorvex {
namespace {

using corvel::json::Value;

// A fresh server per call; a success returns "(no failure)" so a test that expected an error shows
// a readable mismatch.
std::string failure_of(std::string_view tool, std::string_view arguments) {
  SearchServer server("/nonexistent-vault-for-tests");
  auto outcome = server.handle_tool_call(tool, Value::parse(arguments));
  return outcome ? "(no failure)" : outcome.error();
}

TEST(ToolArgs, DecodingFailures) {
  struct Case {
    // Arrays decode by position: ["x",true,false,5,1] has five elements, one too many, and "[]"
    // fails because query is required; tool names must match exactly, with no case folding or
    // trimming.
    std::string_view tool, arguments, failure;
  } cases[] = {
      {"search_content", "{}", "Invalid arguments: missing field `query`"},
      {"search_content", R"({"query":"x","case_sensitive":null})",
       "Invalid arguments: invalid type: null, expected a boolean"},
      {"search_content", R"({"query":"x","max_results":10.0})",
       "Invalid arguments: invalid type: floating point `10.0`, expected usize"},
      {"search_content", R"({"query":"x","max_results":-1})",
       "Invalid arguments: invalid value: integer `-1`, expected usize"},
      {"search_content", R"(["x",true,false,5,1])",
       "Invalid arguments: invalid length 5, expected fewer elements in array"},
      {"search_content", "[]",
       "Invalid arguments: invalid length 0, expected struct SearchContentArgs with 4 elements"},
      {"search_content", R"({"query":"x","max_results":0})",
       "Invalid arguments: max_results must be at least 1"},
      {"search_by_tag", R"({"tags":"urgent"})",
       R"(Invalid arguments: invalid type: string "urgent", expected a sequence)"},
      {"search_by_tag", R"({"tags":[1]})",
       "Invalid arguments: invalid type: integer `1`, expected a string"},
      {"search_by_tag", "[]",
       "Invalid arguments: invalid length 0, expected struct SearchByTagArgs with 2 elements"},
      {"find_links", "null", "Invalid arguments: invalid type: null, expected struct FindLinksArgs"},
      {"find_links", R"({"target":5})", "Invalid arguments: invalid type: integer `5`, expected a string"},
      {"find_orphaned_notes", "true",
       "Invalid arguments: invalid type: boolean `true`, expected struct FindOrphanedNotesArgs"},
      {"extract_highlights", R"("x")",
       R"(Invalid arguments: invalid type: string "x", expected struct ExtractHighlightsArgs)"},
      {"Search_Content", "{}", "Unknown tool: Search_Content"},
      {"search_content ", "{}", "Unknown tool: search_content "},
      {"", "{}", "Unknown tool: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(c.tool, c.arguments), c.failure) << c.tool << " " << c.arguments;
  }
}

TEST(ToolArgs, DefaultsAndPositions) {
  // Positionally, "x" is the query and true sets case_sensitive; whole_word keeps its default of
  // false and max_results its default of 50.
  auto content = decode_search_content_args(Value::parse(R"(["x", true])"));
  ASSERT_TRUE(content);
  EXPECT_EQ(content->query, "x");
  EXPECT_TRUE(content->case_sensitive);
  EXPECT_FALSE(content->whole_word);
  EXPECT_EQ(content->max_results, 50u);

  // Unknown fields such as "extra" are ignored.
  auto extra = decode_search_content_args(Value::parse(R"({"query":"q","extra":[1]})"));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->query, "q");

  // Decoding keeps the largest 64-bit value unchanged; only 0 is refused, as the cases above show.
  auto huge = decode_search_content_args(Value::parse(R"({"query":"q","max_results":18446744073709551615})"));
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->max_results, 18446744073709551615u);

  // A null target reads as absent, and include_external defaults to true.
  auto links = decode_find_links_args(Value::parse(R"({"target":null})"));
  ASSERT_TRUE(links);
  EXPECT_FALSE(links->target);
  EXPECT_TRUE(links->include_external);
  // An empty positional array decodes for find_links, leaving target empty, unlike
  // search_content's "[]", which lacks query.
  auto empty_links = decode_find_links_args(Value::parse("[]"));
  ASSERT_TRUE(empty_links);
  EXPECT_FALSE(empty_links->target);

  // A null include_directories reads as false.
  auto orphans = decode_find_orphaned_notes_args(Value::parse(R"({"include_directories":null})"));
  ASSERT_TRUE(orphans);
  EXPECT_FALSE(orphans->include_directories);

  // An empty object gives group_by_file its default of true.
  auto highlights = decode_extract_highlights_args(Value::object());
  ASSERT_TRUE(highlights);
  EXPECT_TRUE(highlights->group_by_file);
}

// Decoding runs before the index is consulted: bad arguments give decoding errors, as tested
// above, and only valid ones reach this error.
TEST(SearchContent, AnswersIndexNotInitializedAfterDecoding) {
  SearchServer server("/nonexistent-vault-for-tests");  // never built: the slot stays empty
  auto outcome = server.handle_tool_call("search_content", Value::parse(R"({"query":"x"})"));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Index not initialized");
  // A huge limit is only a number until the engine gets it.
  outcome = server.handle_tool_call("search_content",
                                    Value::parse(R"({"query":"x","max_results":18446744073709551615})"));
  // The huge limit passes decoding and stops at the same missing index.
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Index not initialized");
}

TEST(SearchContent, ResultOfHitsKeepsOnlyLiteralOccurrences) {
  // Hits without a path or without content are dropped, as is b.md, which has no literal "foo";
  // d.md's "food" still contains it.
  const std::vector<IndexHit> hits = {
      {"a.md", "one Foo\nfoo two"},
      {"b.md", "no literal here"},
      {std::nullopt, "foo"},
      {"c.md", std::nullopt},
      {"d.md", "food"},
  };
  // The text is the pretty form of the value, written without building it.
  EXPECT_EQ(write_content_search_result(hits, {"foo", false, false, 50}),
            corvel::json::write_pretty(Value::parse(
                R"([{"file":"a.md","matches":[{"column":5,"context":"one Foo","line":1},)"
                R"({"column":1,"context":"foo two","line":2}],"totalMatches":2},)"
                R"({"file":"d.md","matches":[{"column":1,"context":"food","line":1}],"totalMatches":1}])")));
  EXPECT_EQ(write_content_search_result(hits, {"foo", true, true, 50}),
            corvel::json::write_pretty(Value::parse(
                R"([{"file":"a.md","matches":[{"column":1,"context":"foo two","line":2}],"totalMatches":1}])")));
  // No surviving hit, or no hits at all, gives the bare "[]".
  EXPECT_EQ(write_content_search_result(hits, {"zzz", false, false, 50}), "[]");
  EXPECT_EQ(write_content_search_result({}, {"foo", false, false, 50}), "[]");
}

}  // namespace
}  // namespace lorvex
