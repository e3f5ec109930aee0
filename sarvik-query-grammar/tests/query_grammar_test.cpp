/*
 * Checks parse_query by comparing each parsed tree's debug_text with an expected string, where
 * "<syntax error>" marks a failed parse. Table-driven groups pass text/tree pairs through
 * expect_trees. They cover blanks, occurrences, AND/OR precedence, parentheses and the top-level
 * rewrite, boosts, fields, quoting, ranges and sets, and a list of rejected texts. Further tests
 * check the nesting-depth limit, the lenient aggregation of expression entries, and set_field and
 * deep-copy behaviour of tree nodes.
 */
#include "sarvik/query_grammar/query_grammar.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace sarvik::query_grammar {
namespace {

// Folds success and failure into one comparable string, so a table row can also expect a failed
// parse.
std::string tree_of(std::string_view text) {
  const auto tree = parse_query(text);
  return tree ? tree->debug_text() : std::string("<syntax error>");
}

struct Case {
  std::string text;
  std::string tree;
};

// EXPECT rather than ASSERT, so every row runs. The streamed text names the failing query.
void expect_trees(const std::vector<Case>& cases) {
  for (const auto& [text, tree] : cases) {
    EXPECT_EQ(tree_of(text), tree) << "query text: " << text;
  }
}

// Blank or whitespace-only text yields the empty clause, not an error, and surrounding blanks are
// dropped around a single term.
TEST(QueryGrammar, EmptyAndBlankTexts) {
  expect_trees({
      {"", "Clause []"},
      {" \t\r\n ", "Clause []"},
      {"  a  ", "a"},
  });
}

// A lone Must or unmarked term collapses to the bare leaf ("+a" gives "a"), while a lone MustNot
// keeps its wrapping clause. Each NOT adds one clause level.
TEST(QueryGrammar, OccurrencesAndSiblings) {
  expect_trees({
      {"a", "a"},
      {"a b", "Clause [(none, a), (none, b)]"},
      {"+a -b", "Clause [(Must, a), (MustNot, b)]"},
      {"+a", "a"},
      {"-a", "Clause [(MustNot, a)]"},
      {"NOT a", "Clause [(MustNot, a)]"},
      {"NOT  NOT a", "Clause [(MustNot, Clause [(MustNot, a)])]"},
      {"a\tb\nc", "Clause [(none, a), (none, b), (none, c)]"},
  });
}

// AND binds tighter than OR: "a AND b OR c" becomes a Should of a Must-group and c. A term joined
// only by blanks keeps occurrence none beside an AND group.
TEST(QueryGrammar, BooleanOperatorsGroupAndBeforeOr) {
  expect_trees({
      {"a AND b", "Clause [(Must, a), (Must, b)]"},
      {"a OR b", "Clause [(Should, a), (Should, b)]"},
      {"a AND b OR c", "Clause [(Should, Clause [(Must, a), (Must, b)]), (Should, c)]"},
      {"a OR b AND c", "Clause [(Should, a), (Should, Clause [(Must, b), (Must, c)])]"},
      {"a OR -b", "Clause [(Should, a), (Should, Clause [(MustNot, b)])]"},
      {"a AND -b", "Clause [(Must, a), (MustNot, b)]"},
      {"-a OR b", "Clause [(Should, Clause [(MustNot, a)]), (Should, b)]"},
      {"-a b", "Clause [(MustNot, a), (none, b)]"},
      {"a OR -b AND c", "Clause [(Should, a), (Should, Clause [(MustNot, b), (Must, c)])]"},
      {"a b AND c", "Clause [(none, a), (Should, Clause [(Must, b), (Must, c)])]"},
      {"a AND b c", "Clause [(Should, Clause [(Must, a), (Must, b)]), (none, c)]"},
      {"a AND  b", "Clause [(Must, a), (Must, b)]"},
      // Keywords are case-sensitive; a keyword inside a longer word is a word.
      {"a and b", "Clause [(none, a), (none, and), (none, b)]"},
      {"ANDROID", "ANDROID"},
      {"a ORB", "Clause [(none, a), (none, ORB)]"},
  });
}

// Redundant parentheses vanish, and a parenthesised clause at top level is merged into the outer
// clause ("((-a) b)" equals "(-a) b"). The same text nested under "c" keeps its inner clause.
TEST(QueryGrammar, ParenthesesAndTopLevelRewrite) {
  expect_trees({
      {"(a)", "a"},
      {"( a )", "a"},
      {"(-a) b", "Clause [(MustNot, a), (none, b)]"},
      {"(a b) c", "Clause [(none, Clause [(none, a), (none, b)]), (none, c)]"},
      // Only the top level is rewritten.
      {"((-a) b)", "Clause [(MustNot, a), (none, b)]"},
      {"c ((-a) b)", "Clause [(none, c), (none, Clause [(none, Clause [(MustNot, a)]), (none, b)])]"},
      {"+(-a) b", "Clause [(Must, Clause [(MustNot, a)]), (none, b)]"},
      {"NOT (a OR b)", "Clause [(MustNot, Clause [(Should, a), (Should, b)])]"},
  });
}

// A factor of exactly 1 drops the Boost node. Boost binds to the nearest term, so "-a^2" boosts a
// inside the MustNot. 400 nines overflow to inf rather than failing.
TEST(QueryGrammar, Boosts) {
  expect_trees({
      {"a^2", "Boost(a, 2)"},
      {"a^1", "a"},
      {"a^1.0", "a"},
      {"a^0.5", "Boost(a, 0.5)"},
      {"NOT a^2", "Boost(Clause [(MustNot, a)], 2)"},
      {"(a b)^3", "Boost(Clause [(none, a), (none, b)], 3)"},
      {"-a^2 b", "Clause [(MustNot, Boost(a, 2)), (none, b)]"},
      {"a^" + std::string(400, '9'), "Boost(a, inf)"},
  });
}

// A field applied to a group spreads to every child and always keeps a Clause, even for one child.
// A backslash before ':' or a space is dropped in a field name, but before other characters it is
// kept.
TEST(QueryGrammar, FieldsAndFieldGroups) {
  expect_trees({
      {"title:a", "title:a"},
      {"title:(a -b)", "Clause [(none, title:a), (MustNot, title:b)]"},
      {"title:( a b)", "Clause [(none, title:a), (none, title:b)]"},
      {"title: (a)", "Clause [(none, title:a)]"},
      {"title:()", "Clause []"},
      {"title:(+'a b'~2 c*)", "Clause [(Must, title:'a b'~2), (none, title:c*)]"},
      {"a\\:b:c", "a:b:c"},
      {"a\\ b:c", "a b:c"},
      {"a\\b:c", "a\\b:c"},
      {"\\(x:y", "(x:y"},
      {"a.b:c", "a.b:c"},
      {"a-b:c", "a-b:c"},
      // Tabs do not end a field name.
      {"a\tb:c", "a\tb:c"},
      {"AND:x", "AND:x"},
      {"title:*", "Exists(title)"},
      {"title: *", "Exists(title)"},
      {"*", "All"},
      {"title:-5", "title:-5"},
      {"title:-5.25", "title:-5.25"},
  });
}

// Inside double quotes, backslash escapes a quote or backslash. Slop accepts the full 32-bit
// unsigned range, up to 4294967295. An unmatched single quote is part of the word.
TEST(QueryGrammar, ValuesQuotesAndSuffixes) {
  expect_trees({
      {"\"hello world\"", "\"hello world\""},
      {"\"hello world\"~2", "\"hello world\"~2"},
      {"\"hello world\"*", "\"hello world\"*"},
      {"'a b'*", "'a b'*"},
      {"'a b'~4294967295", "'a b'~4294967295"},
      {"\"a \\\"b\\\" c\"", "\"a \"b\" c\""},
      {"\"a\\\\b\"", "\"a\\b\""},
      {"don't", "don't"},
      {"'abc", "'abc"},
      {"abc*", "abc*"},
      {"abc~2", "abc~2"},
      {"a~", "a~"},
      {"a-b", "a-b"},
      {"a\\b", "a\\b"},
      {"-5", "Clause [(MustNot, 5)]"},
      {"-5abc", "Clause [(MustNot, 5abc)]"},
      {"héllo wörld", "Clause [(none, héllo), (none, wörld)]"},
      // Unicode white space separates words but is no blank between items.
      {"a\u00A0b", "<syntax error>"},
      {"\"a\u3000b\"", "\"a\u3000b\""},
  });
}

// Each bracket sets its own side: '[' or ']' is Inclusive, '{' or '}' is Exclusive, and '*' is
// Unbounded. Comparison operators build one-sided ranges, and set elements may be quoted or
// negative.
TEST(QueryGrammar, RangesAndSets) {
  expect_trees({
      {"title:[a TO b}", "Range(title, Inclusive(a), Exclusive(b))"},
      {"title:{a TO b]", "Range(title, Exclusive(a), Inclusive(b))"},
      {"count:>=10", "Range(count, Inclusive(10), Unbounded)"},
      {"count:<=10", "Range(count, Unbounded, Inclusive(10))"},
      {"count:<10", "Range(count, Unbounded, Exclusive(10))"},
      {"count:> 10", "Range(count, Exclusive(10), Unbounded)"},
      {"title: >5", "Range(title, Exclusive(5), Unbounded)"},
      {"[* TO 5]", "Range(none, Unbounded, Inclusive(5))"},
      {"[ -5.5 TO * ]", "Range(none, Inclusive(-5.5), Unbounded)"},
      {">5", "Range(none, Exclusive(5), Unbounded)"},
      {"content:[a TO b-c]", "Range(content, Inclusive(a), Inclusive(b-c))"},
      {"created:[2024-01-01T00:00:00Z TO *]", "Range(created, Inclusive(2024-01-01T00:00:00Z), Unbounded)"},
      {"tag: IN [x 'y z' -3]", "Set(tag, [x, y z, -3])"},
      {"tag:IN []", "Set(tag, [])"},
      {"tag:IN [ x]", "Set(tag, [x])"},
      {"IN [a b]", "Set(none, [a, b])"},
      {"title: IN [a]", "Set(title, [a])"},
  });
}

TEST(QueryGrammar, TextsThatDoNotParse) {
  // Each of these texts must fail as a whole. A trailing operator, a blank after a prefix sign, a
  // stray closing parenthesis or a repeated boost all reject.
  for (const std::string text : {
           "a AND", "a AND ", "AND a", "a AND\tb", "a OR", "()", "( )", "(a", "a)", "a^.5", "a^-1", "a^",
           "title:(a b )", "title:-abc", "title: a", "tag:IN [x ]", "+ *", "- *", "\"abc", "a \"b",
           "title:-5abc", "*abc", "title:*abc", "content:[a TO \"c\"]", "[a TO]", "[a TO b", "addr:fe80::1",
           "created:2024-01-01T00:00:00Z", "title:", ":a", "- a", "NOT", "NOTa:", "a:b:c", "`a", "a^2^3",
           "'a'~x", "IN", "x:IN [a] b c)", "a -",
       }) {
    EXPECT_FALSE(parse_query(text).has_value()) << "query text: " << text;
  }
}

// Builds depth copies of open, then "a", then depth copies of close.
TEST(QueryGrammar, NestingIsLimited) {
  const auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "a";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // Exactly kMaxNestingDepth parentheses parse, and one more fails.
  EXPECT_EQ(tree_of(nested(kMaxNestingDepth, "(", ")")), "a");
  EXPECT_FALSE(parse_query(nested(kMaxNestingDepth + 1, "(", ")")).has_value());
  // Very deep input must be rejected instead of recursing without bound.
  EXPECT_FALSE(parse_query(nested(100'000, "(", ")")).has_value());
  EXPECT_TRUE(parse_query(nested(kMaxNestingDepth, "NOT ", "")).has_value());
  EXPECT_FALSE(parse_query(nested(kMaxNestingDepth + 1, "NOT ", "")).has_value());
  // Each "(NOT " repeat costs two levels, so kMaxNestingDepth/2+1 repeats exceed the limit.
  EXPECT_FALSE(parse_query(nested(kMaxNestingDepth / 2 + 1, "(NOT ", ")")).has_value());
  // Depth is counted along one path, not over the whole text.
  std::string siblings;
  // Each "(a)" sibling adds only one level on its own path, so 3*kMaxNestingDepth of them still
  // parse.
  for (std::size_t i = 0; i < 3 * kMaxNestingDepth; ++i) siblings += "(a) ";
  EXPECT_TRUE(parse_query(siblings).has_value());
}

// An operator on the first entry is reported at index 0 and ignored, and an entry with nothing set
// adds no child. The error text must match exactly.
TEST(QueryGrammar, AggregationReportsAnOperatorBeforeTheFirstTerm) {
  std::vector<ExpressionEntry> entries;
  entries.push_back(ExpressionEntry{BinaryOperand::And, std::nullopt,
                                    UserInputAst::leaf(UserInputLeaf(UserInputLiteral{std::nullopt, "a"}))});
  entries.push_back(ExpressionEntry{std::nullopt, std::nullopt, std::nullopt});
  auto [tree, errors] = aggregate_infallible_expressions(std::move(entries));
  EXPECT_EQ(tree.debug_text(), "a");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], (LenientErrorInternal{0, "Found unexpeted boolean operator before term"}));

  // Zero entries give the empty clause and no errors.
  auto empty = aggregate_infallible_expressions({});
  EXPECT_EQ(empty.first.debug_text(), "Clause []");
  EXPECT_TRUE(empty.second.empty());
}

TEST(QueryGrammar, SetFieldAndDeepCopies) {
  // set_field on match-all is ignored; nullopt removes an existing literal field.
  const UserInputLeaf all = UserInputLeaf(UserInputAll{}).set_field("title");
  EXPECT_EQ(all.debug_text(), "All");
  const UserInputLeaf literal = UserInputLeaf(UserInputLiteral{"old", "x"}).set_field(std::nullopt);
  EXPECT_EQ(literal.debug_text(), "x");

  auto tree = parse_query("(a b)^2").value();
  const UserInputAst copy = tree;
  // Emptying the original's boosted clause leaves the copy unchanged, which shows the copy
  // constructor duplicated the subtree.
  std::get<UserInputAst::Boost>(tree.value()).ast().as_clause()->children.clear();
  EXPECT_EQ(copy.debug_text(), "Boost(Clause [(none, a), (none, b)], 2)");
  EXPECT_EQ(tree.debug_text(), "Boost(Clause [], 2)");
}

}  // namespace
}  // namespace sarvik::query_grammar
