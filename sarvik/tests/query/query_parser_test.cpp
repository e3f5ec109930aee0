/*
 * Tests the query parser in its two stages: text into a logical tree, checked through the tree's
 * debug text or the error's display text, and logical tree into a query, checked through a factory
 * that describes each query it is asked to build as a string. Two schemas drive the cases. The
 * first has three stored text fields with "content" as the default. The second has one field per
 * value type, plus text fields that lack positions, indexing or a known tokenizer. Expected
 * strings are built from Term debug text, so the tests follow the term format instead of fixing it
 * by hand.
 */
#include "sarvik/query/query_parser/query_parser.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "directory/directory_test_util.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/query_grammar/query_grammar.hpp"
#include "sarvik/tokenizer/raw_tokenizer.hpp"

namespace sarvik {
namespace {

// Ids 0 and 1 hold only because server_schema adds "path" first and "content" second; reordering
// its add_field calls would point these at other fields.
const Field kPath = Field::from_field_id(0);
const Field kContent = Field::from_field_id(1);

/// The search server's schema: three stored full-text fields.
Schema server_schema() {
  SchemaBuilder builder = Schema::builder();
  builder.add_field(FieldEntry::new_text("path", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry::new_text("content", FULL_TEXT | STORE_VALUE));
  builder.add_field(FieldEntry::new_text("tags", FULL_TEXT | STORE_VALUE));
  return std::move(builder).build();
}

// The only default field is "content", so bare words such as "hello" become content terms. The
// default tokenizers lowercase them, which is why the cases expect t("hello") for "Hello".
QueryParser server_parser() { return QueryParser(server_schema(), {kContent}, TokenizerManager::make_default()); }

/// One field of each type, plus text fields that cannot serve every query.
Schema typed_schema() {
  SchemaBuilder builder = Schema::builder();
  // Field ids follow the order of these calls (count 0 through attrs 8). The JSON tests match the
  // prefix "Term(field=8", so inserting a field before "attrs" breaks them.
  builder.add_field(FieldEntry("count", FieldType::u64(NumericOptions{.indexed = true})));
  builder.add_field(FieldEntry("delta", FieldType::i64(NumericOptions{.indexed = true})));
  builder.add_field(FieldEntry("ratio", FieldType::f64(NumericOptions{.indexed = true})));
  builder.add_field(FieldEntry("flag", FieldType::boolean(NumericOptions{.indexed = true})));
  builder.add_field(FieldEntry("created", FieldType::date(DateOptions{.indexed = true})));
  builder.add_field(FieldEntry("cat", FieldType::facet(FacetOptions{})));
  builder.add_field(FieldEntry("data", FieldType::bytes(BytesOptions{.indexed = true})));
  builder.add_field(FieldEntry("addr", FieldType::ip_addr(IpAddrOptions{.indexed = true})));
  JsonObjectOptions json;
  json.indexing = TextFieldIndexing{IndexRecordOption::WithFreqsAndPositions, true, "default"};
  builder.add_field(FieldEntry("attrs", FieldType::json_object(json)));
  // Basic records no positions, so single words work on "basic" but a quoted phrase on it is
  // refused.
  builder.add_field(FieldEntry::new_text(
      "basic", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, true, "default"}, false, {}, false}));
  // Stored but not indexed: every term or range query on this field fails with "not declared as
  // indexed".
  builder.add_field(FieldEntry::new_text("unindexed", STORE_VALUE));
  // Fast but not indexed: a term on this field is refused, while a range such as ">=5" is
  // accepted.
  builder.add_field(FieldEntry("fastonly", FieldType::u64(NumericOptions{.fast = true})));
  // Names a tokenizer that TokenizerManager::make_default() does not register, so both term and
  // range queries on "odd" report an unknown tokenizer.
  builder.add_field(FieldEntry::new_text(
      "odd", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, true, "nope"}, false, {}, false}));
  return std::move(builder).build();
}

// Builds a fresh schema on each call. The Field it returns still matches typed_parser's fields
// because both schemas are built in the same order and so assign the same ids.
Field typed_field(std::string_view name) { return typed_schema().get_field(name).value(); }

// With no default fields, every query must name its field; "k:v" fails here because "k" is not a
// schema field.
QueryParser typed_parser() { return QueryParser(typed_schema(), {}, TokenizerManager::make_default()); }

/// The logical tree's debug text, or the error's display text.
std::string logical(const QueryParser& parser, std::string_view text) {
  auto ast = parser.parse_logical_ast(text);
  // Folds success and failure into one string so that table cases can compare trees and errors
  // alike, for example "error: Field does not exist: 'title'".
  return ast ? ast->debug_text() : "error: " + ast.error().to_string();
}

/// The debug text of a term of "content".
std::string t(std::string_view text) { return Term::from_field_text(kContent, text).debug_text().value(); }

// Builds the expected Phrase debug text with positions counted from 0. For example,
// phrase({"hello", "world"}, 3, false) gives "Phrase([(0, <hello>), (1, <world>)], slop=3,
// prefix=false)", where <x> is t(x).
std::string phrase(const std::vector<std::string_view>& words, int slop, bool prefix) {
  std::string out = "Phrase([";
  for (std::size_t i = 0; i < words.size(); ++i) {
    out += (i == 0 ? "(" : ", (") + std::to_string(i) + ", " + t(words[i]) + ")";
  }
  return out + "], slop=" + std::to_string(slop) + ", prefix=" + (prefix ? "true" : "false") + ")";
}

struct Case {
  std::string text;
  std::string expected;
};

// Reports the query text with each mismatch, so a failing row in a long table can be identified.
void expect_logical(const QueryParser& parser, const std::vector<Case>& cases) {
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(logical(parser, text), expected) << "query text: " << text;
  }
}

TEST(QueryParser, LogicalTreesOnTheServerSchema) {
  const QueryParser parser = server_parser();
  // Rows to note: a hyphenated word becomes a phrase; "!!!" yields no tokens and so an empty
  // clause; a boost within float rounding of 1 is dropped; AND binds tighter than OR; slop and a
  // prefix star together are a syntax error.
  expect_logical(parser, {
      {"hello", t("hello")},
      {"Hello World", "Clause [(Should, " + t("hello") + "), (Should, " + t("world") + ")]"},
      {"\"hello world\"", phrase({"hello", "world"}, 0, false)},
      {"\"hello world\"~3", phrase({"hello", "world"}, 3, false)},
      {"\"hello world\"*", phrase({"hello", "world"}, 0, true)},
      {"'Hello, World'~1", phrase({"hello", "world"}, 1, false)},
      {"hello-world", phrase({"hello", "world"}, 0, false)},
      {"\"hello world\"~3*", "error: Syntax Error: \"hello world\"~3*"},
      {"a -b", "Clause [(Should, " + t("a") + "), (MustNot, " + t("b") + ")]"},
      {"+a b", "Clause [(Must, " + t("a") + "), (Should, " + t("b") + ")]"},
      {"a AND b OR c",
       "Clause [(Should, Clause [(Must, " + t("a") + "), (Must, " + t("b") + ")]), (Should, " + t("c") + ")]"},
      {"content:(a -b)", "Clause [(Should, " + t("a") + "), (MustNot, " + t("b") + ")]"},
      {"!!!", "Clause []"},
      {"a !!!", "Clause [(Should, " + t("a") + "), (Should, Clause [])]"},
      {"path:x", Term::from_field_text(kPath, "x").debug_text().value()},
      {"content:[a TO c]", "Range(content, Str, Included(" + t("a") + "), Included(" + t("c") + "))"},
      {"content:{A TO *]", "Range(content, Str, Excluded(" + t("a") + "), Unbounded)"},
      {"content:<b", "Range(content, Str, Unbounded, Excluded(" + t("b") + "))"},
      {"content:IN [a B]", "Set(Field(1), Str, [" + t("a") + ", " + t("b") + "])"},
      {"content:IN []", "Set(Field(1), Str, [])"},
      {"*", "All"},
      {"* -a", "Clause [(Should, All), (MustNot, " + t("a") + ")]"},
      {"a^2", "Boost(" + t("a") + ", 2)"},
      {"a^1.00000001", t("a")},
      {"(a b)^0.5", "Boost(Clause [(Should, " + t("a") + "), (Should, " + t("b") + ")], 0.5)"},
      {"", "Clause []"},
  });
}

TEST(QueryParser, ErrorsOnTheServerSchema) {
  const QueryParser parser = server_parser();
  // Every query whose clauses are all exclusions gets this one error, even when the exclusion is
  // nested in a group or under a boost.
  const std::string only_excluding = "error: Invalid query: Only excluding terms given";
  // Parse errors report the whole query text, and field-lookup errors take precedence wherever the
  // unknown field appears, including under "-". A range bound must tokenize to exactly one token,
  // so "b-c" and "!!!" are both refused.
  expect_logical(parser, {
      {"title:x", "error: Field does not exist: 'title'"},
      {"title:x y", "error: Field does not exist: 'title'"},
      {"y title:x", "error: Field does not exist: 'title'"},
      {"content.sub:x", "error: Field does not exist: 'content.sub'"},
      {"-hello", only_excluding},
      {"NOT hello", only_excluding},
      {"-a -b", only_excluding},
      {"-a (-b)", only_excluding},
      {"(-a)^2", only_excluding},
      {"-title:x", "error: Field does not exist: 'title'"},
      {"content:[a TO b-c]", "error: Unsupported query: Range query boundary cannot have multiple tokens: \"b-c\"."},
      {"content:[!!! TO b]", "error: Unsupported query: Range query boundary cannot have multiple tokens: \"!!!\"."},
      {"content:IN [a b-c]", "error: Unsupported query: Range query boundary cannot have multiple tokens: \"b-c\"."},
      {"content.x:[a TO b]", "error: Unsupported query: Json path is not supported for field \"content\""},
      {"content:[a TO \"c\"]", "error: Syntax Error: content:[a TO \"c\"]"},
      {"IN [a b]", "error: Unsupported query: Range query need to target a specific field."},
      {">5", "error: Unsupported query: Range query need to target a specific field."},
      {"[a TO b]", "error: Unsupported query: Range query need to target a specific field."},
      {"title:[a TO b]", "error: Field does not exist: 'title'"},
      {"title:IN [a]", "error: Field does not exist: 'title'"},
      {"content:*", "error: Unsupported query: Existence tests are not supported."},
      {"\"hello\"*", "error: The phrase '\"hello\"' does not produce at least two terms using the tokenizer "
                     "'\"default\"'"},
      {"'!!!'*", "error: The phrase '\"!!!\"' does not produce at least two terms using the tokenizer "
                 "'\"default\"'"},
      {"title:(a b )", "error: Syntax Error: title:(a b )"},
      {"a AND", "error: Syntax Error: a AND"},
      // The search server's whole-word form: the query between double quotes.
      {"\"say \"hi\"\"", "error: Syntax Error: \"say \"hi\"\""},
  });
  // The first error in tree order wins.
  EXPECT_EQ(logical(parser, "title:x content:[a TO b-c]"), "error: Field does not exist: 'title'");
  // Swapping the two clauses swaps the reported error: errors are found by walking the tree in
  // order, and the first one stops the walk.
  EXPECT_EQ(logical(parser, "content:[a TO b-c] title:x"),
            "error: Unsupported query: Range query boundary cannot have multiple tokens: \"b-c\".");
}

TEST(QueryParser, ForIndexSharesTheIndexAnalyzers) {
  testing::TempDir tmp;
  auto index = Index::create_in_dir(tmp.path(), server_schema());
  ASSERT_TRUE(index.has_value()) << index.error().to_string();
  // for_index takes the tokenizers from the index rather than a fresh default manager.
  const QueryParser parser = QueryParser::for_index(*index, {kContent});
  EXPECT_EQ(logical(parser, "Hello"), t("hello"));
  // An analyzer registered on the index afterwards is seen by the parser.
  TokenizerManager shared = index->tokenizers();
  // RawTokenizer keeps the text whole and unchanged, so "Hello" now stays capitalised in the term.
  shared.register_tokenizer("default", TextAnalyzer(RawTokenizer()));
  EXPECT_EQ(logical(parser, "Hello"), t("Hello"));
}

TEST(QueryParser, DefaultFields) {
  const QueryParser none(server_schema(), {}, TokenizerManager::make_default());
  // Without default fields a bare word has no target, but an explicitly named field still works.
  EXPECT_EQ(logical(none, "a"), "error: No default field declared and no field specified in query");
  EXPECT_EQ(logical(none, "content:a"), t("a"));

  // Each default field gets one Should clause per word, in the order the fields are listed.
  const QueryParser two(server_schema(), {kPath, kContent}, TokenizerManager::make_default());
  EXPECT_EQ(logical(two, "a"), "Clause [(Should, " + Term::from_field_text(kPath, "a").debug_text().value() +
                                   "), (Should, " + t("a") + ")]");

  // A name the schema does not know is looked up inside default JSON fields.
  const Schema schema = typed_schema();
  // The defaults mix the JSON field "attrs" with the u64 field "count". The unknown name "k" is
  // resolved as a path inside "attrs", field 8, instead of being reported as a missing field.
  const QueryParser json(schema, {schema.get_field("attrs").value(), schema.get_field("count").value()},
                         TokenizerManager::make_default());
  const std::string in_attrs = logical(json, "k:v");
  EXPECT_TRUE(in_attrs.starts_with("Term(field=8, type=Json")) << in_attrs;
  EXPECT_EQ(logical(typed_parser(), "k:v"), "error: Field does not exist: 'k'");
}

TEST(QueryParser, TypedValuesAndTheirErrors) {
  const QueryParser parser = typed_parser();
  // Builds expected strings from the same Term constructors the parser should use, so each row
  // checks only which term is chosen.
  const auto debug = [](const Term& value) { return value.debug_text().value(); };
  // The number parsing follows u64 rules, so "-1" is an invalid digit and not an overflow. An
  // unquoted date or IPv6 address is a syntax error because of its colons, yet range bounds accept
  // the unquoted date. The number 1'704'067'200 is the expected seconds value for the quoted
  // instant.
  expect_logical(parser, {
      {"count:+7", debug(Term::from_field_u64(typed_field("count"), 7))},
      {"count:abc", "error: Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'"},
      {"count:''", "error: Expected a valid integer: 'ParseIntError { kind: Empty }'"},
      {"count:99999999999999999999", "error: Expected a valid integer: 'ParseIntError { kind: PosOverflow }'"},
      {"count:-1", "error: Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'"},
      {"count:[1 TO 5}", "Range(count, U64, Included(" + debug(Term::from_field_u64(typed_field("count"), 1)) +
                             "), Excluded(" + debug(Term::from_field_u64(typed_field("count"), 5)) + "))"},
      {"count:[1 TO x]", "error: Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'"},
      {"count:IN [1 x 2]", "error: Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'"},
      {"delta:-5", debug(Term::from_field_i64(typed_field("delta"), -5))},
      {"delta:-99999999999999999999", "error: Expected a valid integer: 'ParseIntError { kind: NegOverflow }'"},
      {"ratio:2.5", debug(Term::from_field_f64(typed_field("ratio"), 2.5))},
      {"ratio:abc", "error: Expected a float value: 'ParseFloatError { kind: Invalid }'"},
      {"ratio:\"\"", "error: Expected a float value: 'ParseFloatError { kind: Empty }'"},
      {"flag:true", debug(Term::from_field_bool(typed_field("flag"), true))},
      {"flag:yes", "error: Expected a bool value: 'ParseBoolError'"},
      {"created:'2024-01-01T00:00:00Z'",
       debug(Term::from_field_date(typed_field("created"),
                                   common::DateTime::from_timestamp_secs(1'704'067'200).value()))},
      {"created:yesterday", "error: The date field has an invalid format"},
      {"created:2024-01-01T00:00:00Z", "error: Syntax Error: created:2024-01-01T00:00:00Z"},
      {"created:[2024-01-01T00:00:00Z TO *]",
       "Range(created, Date, Included(" +
           debug(Term::from_field_date(typed_field("created"),
                                       common::DateTime::from_timestamp_secs(1'704'067'200).value())) +
           "), Unbounded)"},
      {"cat:'/a/b'", debug(Term::from_facet(typed_field("cat"), Facet::from_text("/a/b").value()))},
      {"cat:abc", "error: The facet field is malformed: Failed to parse the facet string: 'abc'"},
      {"data:aGk=", debug(Term::from_field_bytes(typed_field("data"), std::vector<std::uint8_t>{'h', 'i'}))},
      {"data:!!!!", "error: Expected base64: 'InvalidByte(0, 33)'"},
      {"data:''", debug(Term::from_field_bytes(typed_field("data"), std::vector<std::uint8_t>{}))},
      {"addr:300.1.1.1", "error: The ip field is malformed: invalid IP address syntax"},
      {"addr:10.0.0.1",
       debug(Term::from_field_ip_addr(typed_field("addr"), common::Ipv6Addr::from_ipv4_mapped(10, 0, 0, 1)))},
      {"addr:'::1'", debug(Term::from_field_ip_addr(typed_field("addr"), parse_ip_addr("::1").value()))},
      {"addr:fe80::1", "error: Syntax Error: addr:fe80::1"},
      {"basic:a", debug(Term::from_field_text(typed_field("basic"), "a"))},
      {"basic:'a b'", "error: The field 'basic' does not have positions indexed"},
      {"unindexed:a", "error: The field 'unindexed' is not declared as indexed"},
      {"unindexed:[a TO b]", "error: The field 'unindexed' is not declared as indexed"},
      {"fastonly:5", "error: The field 'fastonly' is not declared as indexed"},
      {"fastonly:>=5", "Range(fastonly, U64, Included(" + debug(Term::from_field_u64(typed_field("fastonly"), 5)) +
                           "), Unbounded)"},
      {"odd:a", "error: The tokenizer '\"nope\"' for the field '\"odd\"' is unknown"},
      {"odd:[a TO b]", "error: The tokenizer '\"nope\"' for the field '\"odd\"' is unknown"},
      {"count.x:5", "error: Field does not exist: 'count.x'"},
      {"attrs.k:[a TO b]", "error: Unsupported query: Range query are not supported on json field."},
  });
}

TEST(QueryParser, JsonFieldValues) {
  const QueryParser parser = typed_parser();
  // Only the field id and type prefix are checked, since the full JSON term text also encodes the
  // path.
  const std::string word = logical(parser, "attrs.k:hello");
  EXPECT_TRUE(word.starts_with("Term(field=8, type=Json")) << word;
  // A number gives its typed term and its text term.
  const std::string number = logical(parser, "attrs.k:5");
  // A value that parses as a number gives two Should terms on field 8, its I64 term and its text
  // term.
  EXPECT_TRUE(number.starts_with("Clause [(Should, Term(field=8, type=Json")) << number;
  EXPECT_NE(number.find("type=I64"), std::string::npos) << number;
  // Slop and prefix flag do not apply to JSON fields.
  for (const std::string text : {"attrs.k:'a b'~2", "attrs.k:'a b'*"}) {
    const std::string words = logical(parser, text);
    EXPECT_TRUE(words.starts_with("Phrase([(0, Term(field=8, type=Json")) << words;
    EXPECT_TRUE(words.ends_with("slop=0, prefix=false)")) << words;
  }
  // As with text fields, a value that yields no tokens becomes an empty clause and not an error.
  EXPECT_EQ(logical(parser, "attrs.k:!!!"), "Clause []");
}

TEST(QueryParser, ParserSettings) {
  QueryParser conjunction = server_parser();
  // Unmarked clauses become Must, while an explicit "-" still yields MustNot.
  conjunction.set_conjunction_by_default();
  EXPECT_EQ(logical(conjunction, "a b -c"),
            "Clause [(Must, " + t("a") + "), (Must, " + t("b") + "), (MustNot, " + t("c") + ")]");

  QueryParser boosted = server_parser();
  // The boost applies only to terms on "content". "path:b" stays unwrapped, which shows the boost
  // is keyed by field and not by query position.
  boosted.set_field_boost(kContent, 3.0f);
  EXPECT_EQ(logical(boosted, "a path:b"),
            "Clause [(Should, Boost(" + t("a") + ", 3)), (Should, " +
                Term::from_field_text(kPath, "b").debug_text().value() + ")]");
  // Setting the boost back to 1 removes the Boost wrapper entirely rather than wrapping with
  // factor 1.
  boosted.set_field_boost(kContent, 1.0f);
  EXPECT_EQ(logical(boosted, "a"), t("a"));
}

/// Describes the query it is asked to build.
class DescribingFactory final : public QueryFactory<std::string> {
 public:
  std::string empty_query() override { return "EmptyQuery"; }
  std::string all_query() override { return "AllQuery"; }
  std::string boolean_query(std::vector<std::pair<Occur, std::string>> clauses) override {
    std::string out = "BooleanQuery[";
    for (std::size_t i = 0; i < clauses.size(); ++i) {
      out += (i == 0 ? "(" : ", (") + std::string(query_grammar::occur_name(clauses[i].first)) + ", " +
             clauses[i].second + ")";
    }
    return out + "]";
  }
  std::string term_query(Term term, IndexRecordOption record) override {
    // The ", freq" suffix appears only for WithFreqs. The server schema's text fields yield that
    // option for term queries, as every TermQuery row expects.
    return "TermQuery(" + term.debug_text().value() + (record == IndexRecordOption::WithFreqs ? ", freq)" : ")");
  }
  std::string fuzzy_term_query(Term term, std::uint8_t distance, bool transposition_cost_one, bool prefix) override {
    return "FuzzyTermQuery(" + term.debug_text().value() + ", " + std::to_string(distance) + ", " +
           (transposition_cost_one ? "true" : "false") + ", " + (prefix ? "true" : "false") + ")";
  }
  // Slop is printed after the positions, e.g. "PhraseQuery(0:hello 1:world, 3)".
  std::string phrase_query(std::vector<std::pair<std::size_t, Term>> terms, std::uint32_t slop) override {
    return "PhraseQuery(" + positions(terms) + ", " + std::to_string(slop) + ")";
  }
  std::string phrase_prefix_query(std::vector<std::pair<std::size_t, Term>> terms) override {
    return "PhrasePrefixQuery(" + positions(terms) + ")";
  }
  // Range bounds arrive as raw bytes, so bound() prints them as characters: "Included(a)" shows
  // the encoded bound itself and not a Term debug string.
  std::string range_query(std::string field, Type value_type, Bound<std::vector<std::uint8_t>> lower,
                          Bound<std::vector<std::uint8_t>> upper) override {
    return "RangeQuery(" + field + ", " + std::string(type_name(value_type)) + ", " + bound(lower) + ", " +
           bound(upper) + ")";
  }
  std::string term_set_query(std::vector<Term> terms) override {
    std::string out = "TermSetQuery[";
    for (std::size_t i = 0; i < terms.size(); ++i) {
      out += (i == 0 ? "" : ", ") + terms[i].debug_text().value();
    }
    return out + "]";
  }
  std::string boost_query(std::string query, float factor) override {
    char buf[32];
    // "%g" drops a trailing ".0", so a factor of 2.0f prints as "2", matching the "BoostQuery(...,
    // 2)" rows.
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(factor));
    return "BoostQuery(" + query + ", " + buf + ")";
  }

 private:
  // Writes "position:text" pairs separated by spaces, e.g. "0:hello 1:world". It requires every
  // term to carry a string value.
  static std::string positions(const std::vector<std::pair<std::size_t, Term>>& terms) {
    std::string out;
    for (const auto& [position, term] : terms) {
      // Appended piece by piece: g++ 12 Release warns (-Wrestrict) on "literal" + text.
      if (!out.empty()) out += ' ';
      out += std::to_string(position);
      out += ':';
      out += term.value().as_str().value();
    }
    return out;
  }
  // Included and Excluded print their bytes as characters. Unbounded breaks out of the switch to
  // the shared return below.
  static std::string bound(const Bound<std::vector<std::uint8_t>>& value) {
    switch (value.kind()) {
      case Bound<std::vector<std::uint8_t>>::Kind::Included:
        return "Included(" + std::string(value.value()->begin(), value.value()->end()) + ")";
      case Bound<std::vector<std::uint8_t>>::Kind::Excluded:
        return "Excluded(" + std::string(value.value()->begin(), value.value()->end()) + ")";
      case Bound<std::vector<std::uint8_t>>::Kind::Unbounded:
        break;
    }
    return "Unbounded";
  }
};

TEST(QueryParser, ConvertsLogicalTreesToQueries) {
  const QueryParser parser = server_parser();
  DescribingFactory factory;
  // Turns a failed build into "error: " plus its display text, matching the logical() format.
  const auto query = [&](std::string_view text) {
    auto built = parser.parse_query(text, factory);
    return built ? *built : "error: " + built.error().to_string();
  };
  // Every plain content term reaches the factory with WithFreqs, hence the ", freq" suffix.
  const std::string a = "TermQuery(" + t("a") + ", freq)";
  // Empty subtrees vanish at this stage. "!!!" alone gives EmptyQuery, and "a !!!" keeps only the
  // "a" clause. A boosted empty group survives as BoostQuery(EmptyQuery, 2). TermSetQuery keeps
  // the written order "b a" instead of sorting.
  for (const auto& [text, expected] : std::vector<Case>{
           {"a", a},
           {"a -b", "BooleanQuery[(Should, " + a + "), (MustNot, TermQuery(" + t("b") + ", freq))]"},
           {"\"hello world\"", "PhraseQuery(0:hello 1:world, 0)"},
           {"\"hello world\"~3", "PhraseQuery(0:hello 1:world, 3)"},
           {"\"hello world\"*", "PhrasePrefixQuery(0:hello 1:world)"},
           {"!!!", "EmptyQuery"},
           {"a !!!", "BooleanQuery[(Should, " + a + ")]"},
           {"a (!!! (!!!))", "BooleanQuery[(Should, " + a + ")]"},
           {"(!!!)^2 a", "BooleanQuery[(Should, BoostQuery(EmptyQuery, 2)), (Should, " + a + ")]"},
           {"content:[a TO *]", "RangeQuery(content, Str, Included(a), Unbounded)"},
           {"content:{a TO c}", "RangeQuery(content, Str, Excluded(a), Excluded(c))"},
           {"content:IN [b a]", "TermSetQuery[" + t("b") + ", " + t("a") + "]"},
           {"*", "AllQuery"},
           {"a^2", "BoostQuery(" + a + ", 2)"},
           {"-a", "error: Invalid query: Only excluding terms given"},
       }) {
    EXPECT_EQ(query(text), expected) << "query text: " << text;
  }

  QueryParser fuzzy = server_parser();
  // The expected output shows how the setting maps onto the factory: its first flag arrives as
  // prefix (true), the 2 as distance, and its last flag as transposition_cost_one (false). Only
  // "content" is fuzzy, so "path:b" remains a TermQuery.
  fuzzy.set_field_fuzzy(kContent, FuzzySetting{true, 2, false});
  auto built = fuzzy.parse_query("a path:b", factory);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(*built, "BooleanQuery[(Should, FuzzyTermQuery(" + t("a") + ", 2, false, true)), (Should, TermQuery(" +
                        Term::from_field_text(kPath, "b").debug_text().value() + ", freq))]");
}

TEST(QueryParser, DeepAndLongQueriesResolve) {
  const QueryParser parser = server_parser();
  std::string nested;
  // Builds exactly kMaxNestingDepth nested groups; a depth of 2 would give "(a (a b))". That depth
  // is accepted, and one extra pair of parentheses is refused as a syntax error quoting the whole
  // text.
  for (std::size_t i = 0; i < query_grammar::kMaxNestingDepth; ++i) nested += "(a ";
  nested += "b";
  for (std::size_t i = 0; i < query_grammar::kMaxNestingDepth; ++i) nested += ")";
  EXPECT_TRUE(parser.parse_logical_ast(nested).has_value());
  const std::string too_deep = "(" + nested + ")";
  EXPECT_EQ(parser.parse_logical_ast(too_deep).error(), QueryParserError::syntax(too_deep));

  std::string many;
  // 5000 words drawn from only 50 distinct ones (w0 .. w49 repeated). Repeats are not merged: the
  // top clause keeps all 5000 children.
  for (int i = 0; i < 5'000; ++i) {
    many += 'w';
    many += std::to_string(i % 50);
    many += ' ';
  }
  const auto ast = parser.parse_logical_ast(many);
  ASSERT_TRUE(ast.has_value());
  // as_clause() is dereferenced unchecked, relying on a multi-word query producing a clause at the
  // top.
  EXPECT_EQ(ast->as_clause()->children.size(), 5'000u);
}

}  // namespace
}  // namespace sarvik
