/*
 * Checks that text parsed by QueryParser through SearchQueryFactory becomes the expected query
 * kind, judged by the start of each query's debug string. Fuzzy parsing is enabled on a second
 * parser for the body field. Some of the built queries are then counted on an in-memory searcher,
 * to show that they run and not only print.
 */
#include "sarvik/query/search_query_factory.hpp"

#include <gtest/gtest.h>

#include "memory_segment.hpp"
#include "sarvik/query/query_parser/query_parser.hpp"

namespace sarvik {
namespace {

TEST(SearchQueryFactory, EachKindOfParsedTextBecomesItsQuery) {
  const Schema schema = testing::text_schema(IndexRecordOption::WithFreqsAndPositions);
  QueryParser parser(schema, {testing::kBody}, TokenizerManager::make_default());
  SearchQueryFactory factory;
  // On a parse failure this returns an empty string, so the following prefix check also fails and
  // reports the text.
  const auto debug = [&](const QueryParser& p, std::string_view text) {
    auto query = p.parse_query(text, factory);
    EXPECT_TRUE(query) << text;
    return query ? (*query)->debug_string() : std::string();
  };
  // rfind starting at position 0 can only find `head` at the very start, so this is a prefix test.
  const auto starts = [](const std::string& text, std::string_view head) { return text.rfind(head, 0) == 0; };
  struct Case {
    std::string_view text;
    std::string_view head;
  };
  // In range syntax '[' gives an Included bound and '}' an Excluded one; the bounds print as their
  // bytes.
  const Case cases[] = {
      {"a", "TermQuery("},
      {"+a -b", "BooleanQuery { subqueries: [(Must, TermQuery("},
      {"a^2", "Boost(query=TermQuery("},
      {"\"a b\"", "PhraseQuery { field: Field(0), phrase_terms: [(0, "},
      {"\"a b\"~2", "PhraseQuery { field: Field(0)"},
      {"\"a b\"*", "PhrasePrefixQuery { field: Field(0), phrase_terms: [(0, "},
      {"body:[a TO c}", "RangeQuery { field: \"body\", value_type: Str, lower_bound: Included([97]), "
                        "upper_bound: Excluded([99]), limit: None }"},
      {"body:IN [b a b]", "TermSetQuery { terms_map: {Field(0): ["},
  };
  for (const Case& c : cases) {
    const std::string text = debug(parser, c.text);
    EXPECT_TRUE(starts(text, c.head)) << c.text << " -> " << text;
  }
  EXPECT_NE(debug(parser, "\"a b\"~2").find("slop: 2 }"), std::string::npos);
  // The parser leaves max_expansions at 50 on phrase prefix queries.
  EXPECT_NE(debug(parser, "\"a b\"*").find("max_expansions: 50 }"), std::string::npos);

  QueryParser fuzzy(schema, {testing::kBody}, TokenizerManager::make_default());
  // With a fuzzy setting on body, a bare word parses as a FuzzyTermQuery instead of a TermQuery.
  fuzzy.set_field_fuzzy(testing::kBody, FuzzySetting{.prefix = true, .distance = 1, .transposition_cost_one = true});
  const std::string fuzzy_text = debug(fuzzy, "abc");
  EXPECT_TRUE(starts(fuzzy_text, "FuzzyTermQuery { term: ")) << fuzzy_text;
  EXPECT_NE(fuzzy_text.find("distance: 1, transposition_cost_one: true, prefix: true }"), std::string::npos);

  // The built queries run.
  const testing::MemorySegment segment(testing::corpus({"a b", "b a", "c", "a bc"}), true,
                                       IndexRecordOption::WithFreqsAndPositions);
  // The no-op deleter lets the searcher share a stack object without freeing it; `segment` must
  // outlive `searcher`.
  const SearcherView searcher(schema, {std::shared_ptr<const SegmentView>(&segment, [](const SegmentView*) {})});
  const auto count = [&](std::string_view text) {
    auto query = parser.parse_query(text, factory);
    EXPECT_TRUE(query) << text;
    // 99 is returned when parsing or counting fails, so the equality checks below fail visibly.
    return query ? (*query)->count(searcher).value_or(99) : 99u;
  };
  // "a" followed by a term starting with "b" matches "a b" and "a bc", but not "b a": 2 documents.
  EXPECT_EQ(count("\"a b\"*"), 2u);
  // "c" and "bc" hit documents 2 and 3; "zz" is absent.
  EXPECT_EQ(count("body:IN [c bc zz]"), 2u);
  // The terms "b" and "bc" fall in [b, c), so "a b", "b a" and "a bc" match; "c" is excluded,
  // making 3.
  EXPECT_EQ(count("body:[b TO c}"), 3u);
}

}  // namespace
}  // namespace sarvik
