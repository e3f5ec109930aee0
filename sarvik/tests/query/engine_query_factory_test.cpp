/*
 * Checks that text parsed by QueryParser through an EngineQueryFactory becomes queries that run on
 * a segment. The test factory overrides only the fuzzy, phrase, phrase-prefix, range and term-set
 * kinds, each with a query that matches nothing; the term, boolean and match-all queries used here
 * come from EngineQueryFactory itself.
 */
#include "sarvik/query/engine_query_factory.hpp"

#include <gtest/gtest.h>

#include "memory_segment.hpp"
#include "sarvik/query/empty/empty_query.hpp"
#include "sarvik/query/query_parser/query_parser.hpp"

namespace sarvik {
namespace {

// The kinds this factory leaves to later work match nothing here.
class Factory final : public EngineQueryFactory {
 public:
  QueryPtr fuzzy_term_query(Term, std::uint8_t, bool, bool) override { return empty_query(); }
  QueryPtr phrase_query(std::vector<std::pair<std::size_t, Term>>, std::uint32_t) override { return empty_query(); }
  QueryPtr phrase_prefix_query(std::vector<std::pair<std::size_t, Term>>) override { return empty_query(); }
  QueryPtr range_query(std::string, Type, Bound<std::vector<std::uint8_t>>, Bound<std::vector<std::uint8_t>>) override {
    return empty_query();
  }
  QueryPtr term_set_query(std::vector<Term>) override { return empty_query(); }
};

TEST(EngineQueryFactory, ParsedTextBecomesExecutableQueries) {
  const Schema schema = testing::text_schema(IndexRecordOption::WithFreqs);
  const QueryParser parser(schema, {testing::kBody}, TokenizerManager::make_default());
  Factory factory;
  // The debug text of the body term "a", used to spell the expected output.
  const std::string a = *testing::body_term("a").debug_text();

  auto boosted = parser.parse_query("A^2", factory);
  ASSERT_TRUE(boosted);
  // The default tokenizer lowercases "A" to the term "a", and ^2 wraps that term query in a boost.
  EXPECT_EQ((*boosted)->debug_string(), "Boost(query=TermQuery(" + a + "), boost=2)");

  const auto segment = std::make_shared<testing::MemorySegment>(testing::corpus({"a b", "a c", "b", "a"}));
  const SearcherView searcher(schema, {segment});
  auto query = parser.parse_query("+a -c", factory);
  ASSERT_TRUE(query);
  // Docs 0, 1 and 3 contain a; doc 1 also holds c and is excluded, which leaves 2.
  EXPECT_EQ(*(*query)->count(searcher), 2u);
  auto all = parser.parse_query("*", factory);
  ASSERT_TRUE(all);
  // "*" matches all four docs.
  EXPECT_EQ(*(*all)->count(searcher), 4u);
}

}  // namespace
}  // namespace sarvik
