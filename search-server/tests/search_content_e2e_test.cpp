// search_content end to end, in both framings: the index built at start over
// a small vault, the engine's ranking and the literal rescan of its hits.

#include "e2e_support.hpp"

namespace lorvex::e2e {
namespace {

using corvel::json::Value;
using mcp::testing::TempDir;
using mcp::testing::write_file;

// Line and column are 1-based, as the "alpha alpha alpha" hits at columns 1, 7 and 13 show;
// context is the reported text of that line.
struct Match {
  int line;
  int column;
  std::string context;
};

// One reported note.
Value item(const std::string& file, const std::vector<Match>& matches) {
  Value list = Value::array();
  // Keys are written in the order the reply prints them, alphabetical.
  for (const Match& m : matches) list.push_back(Value{{"column", m.column}, {"context", m.context}, {"line", m.line}});
  // totalMatches is simply the count of matches passed in.
  return Value{{"file", file}, {"matches", std::move(list)}, {"totalMatches", matches.size()}};
}

std::string result(std::vector<Value> items) {
  Value array = Value::array();
  for (Value& v : items) array.push_back(std::move(v));
  return tool_reply(corvel::json::write_pretty(array));
}

// Parameterized by Framing so each test runs once per framing.
class SearchContent : public ::testing::TestWithParam<Framing> {
 protected:
  void SetUp() override {
    write_file(vault_ / "a.md", "alpha alpha alpha\n");
    write_file(vault_ / "b.md", "alpha beta gamma delta epsilon zeta\n");
    // c.md has CRLF endings and leading and trailing spaces on its second line, which the
    // expectations use to show the context trimmed while columns still count the raw line.
    write_file(vault_ / "c.md", "Cat and cats_food.\r\n  The CAT sat (cat).  \n");
    write_file(vault_ / "d.md", "aaaa aa\n");
    // A note in a subdirectory, without a final newline, reported as "ru/e.md".
    write_file(vault_ / "ru/e.md", "Привет МИР\nёлка и мир");
    write_file(vault_ / "f.md", "Rules: alpha OR zeta\n");
    // bad.md holds an invalid UTF-8 byte next to "alpha", yet no expected "alpha" result lists it.
    write_file(vault_ / "bad.md", "alpha \xFF\n");
    // A file without the .md extension that contains the word; no expected result lists it.
    write_file(vault_ / "g.txt", "alpha\n");
  }
  TempDir vault_;
};

TEST_P(SearchContent, RanksAndRescans) {
  Server server(vault_.path(), GetParam());
  // Right after start the whole vault is searchable. "a.md" holds the word
  // three times in three tokens and ranks first; "f.md" (four tokens) beats
  // "b.md" (six).
  const Value a = item("a.md", {{1, 1, "alpha alpha alpha"}, {1, 7, "alpha alpha alpha"}, {1, 13, "alpha alpha alpha"}});
  const Value b = item("b.md", {{1, 1, "alpha beta gamma delta epsilon zeta"}});
  const Value f = item("f.md", {{1, 8, "Rules: alpha OR zeta"}});
  EXPECT_EQ(server.call("search_content", R"({"query":"alpha"})"), result({a, f, b}));
  // max_results 1 keeps only the top-ranked note.
  EXPECT_EQ(server.call("search_content", R"({"query":"alpha","max_results":1})"), result({a}));
  // The largest 64-bit value is accepted and acts as no cap.
  EXPECT_EQ(server.call("search_content", R"({"query":"alpha","max_results":18446744073709551615})"),
            result({a, f, b}));
  // The vault has only lower-case "alpha", so a case-sensitive "ALPHA" finds nothing.
  EXPECT_EQ(server.call("search_content", R"({"query":"ALPHA","case_sensitive":true})"), result({}));
  // Overlapping occurrences, each counted.
  EXPECT_EQ(server.call("search_content", R"({"query":"aa"})"),
            result({item("d.md", {{1, 1, "aaaa aa"}, {1, 2, "aaaa aa"}, {1, 3, "aaaa aa"}, {1, 6, "aaaa aa"}})}));
  // A word found nowhere gives an empty array, not an error.
  EXPECT_EQ(server.call("search_content", R"({"query":"nowhere"})"), result({}));
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(SearchContent, CaseAndWholeWord) {
  Server server(vault_.path(), GetParam());
  // The contexts are trimmed of surrounding spaces and the "\r", but columns count the raw line:
  // "CAT" sits at column 7 after the two leading spaces and "The ".
  const std::string l1 = "Cat and cats_food.";
  const std::string l2 = "The CAT sat (cat).";
  // Case-blind, so the "cat" inside "cats_food" at column 9 counts.
  EXPECT_EQ(server.call("search_content", R"({"query":"cat"})"),
            result({item("c.md", {{1, 1, l1}, {1, 9, l1}, {2, 7, l2}, {2, 16, l2}})}));
  EXPECT_EQ(server.call("search_content", R"({"query":"cat","case_sensitive":true})"),
            result({item("c.md", {{1, 9, l1}, {2, 16, l2}})}));
  // Whole-word drops column 9, where "s" follows; the parentheses around "cat" count as
  // boundaries.
  EXPECT_EQ(server.call("search_content", R"({"query":"cat","whole_word":true})"),
            result({item("c.md", {{1, 1, l1}, {2, 7, l2}, {2, 16, l2}})}));
  // Only the upper-case "CAT" at column 7 passes both filters.
  EXPECT_EQ(server.call("search_content", R"({"query":"CAT","whole_word":true,"case_sensitive":true})"),
            result({item("c.md", {{2, 7, l2}})}));
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(SearchContent, QueryLanguage) {
  Server server(vault_.path(), GetParam());
  // The operators select notes; only the literal text is reported.
  EXPECT_EQ(server.call("search_content", R"({"query":"alpha OR zeta"})"),
            result({item("f.md", {{1, 8, "Rules: alpha OR zeta"}})}));
  // b.md holds both words and is selected, but "alpha AND beta" never occurs literally, so nothing
  // is reported.
  EXPECT_EQ(server.call("search_content", R"({"query":"alpha AND beta"})"), result({}));
  // A phrase: whole_word quotes the query.
  EXPECT_EQ(server.call("search_content", R"({"query":"beta gamma","whole_word":true})"),
            result({item("b.md", {{1, 7, "alpha beta gamma delta epsilon zeta"}})}));
  // Prefix and fuzzy terms parse and search; their text never occurs literally.
  EXPECT_EQ(server.call("search_content", R"({"query":"alph*"})"), result({}));
  EXPECT_EQ(server.call("search_content", R"({"query":"alpah~1"})"), result({}));
  EXPECT_EQ(server.call("search_content", R"({"query":"\"beta gam\"*"})"), result({}));
  // Even this parses and searches, leaving no literal hit.
  EXPECT_EQ(server.call("search_content", R"({"query":"content:IN [beta zeta]"})"), result({}));
  // A dangling AND fails to parse; the failure text is "Syntax Error: " followed by the query,
  // wrapped per framing by tool_failure.
  EXPECT_EQ(server.call("search_content", R"({"query":"a AND"})"), tool_failure(GetParam(), "Syntax Error: a AND"));
  // whole_word wraps the query in quotes, so its own inner quotes break the phrase, and the error
  // shows the quoted form.
  EXPECT_EQ(server.call("search_content", R"({"query":"say \"hi\"","whole_word":true})"),
            tool_failure(GetParam(), "Syntax Error: \"say \"hi\"\""));
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(SearchContent, NonAsciiText) {
  Server server(vault_.path(), GetParam());
  // Columns count bytes: "Привет" is twelve bytes, so after the space "МИР" starts at byte 14; on
  // line two, "ёлка и " is twelve bytes, putting "мир" at 13.
  EXPECT_EQ(server.call("search_content", R"({"query":"мир"})"),
            result({item("ru/e.md", {{1, 14, "Привет МИР"}, {2, 13, "ёлка и мир"}})}));
  // The case-blind match folds upper-case "ЁЛКА" to "ёлка" even under whole_word.
  EXPECT_EQ(server.call("search_content", R"({"query":"ЁЛКА","whole_word":true})"),
            result({item("ru/e.md", {{2, 1, "ёлка и мир"}})}));
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(SearchContent, OversizedQueriesAreRefused) {
  Server server(vault_.path(), GetParam());
  // words(n) builds "w0 w1 … w(n-1)", n distinct words.
  const auto words = [](std::size_t n) {
    std::string text = "w0";
    for (std::size_t i = 1; i < n; ++i) text += " w" + std::to_string(i);
    return text;
  };
  const auto call = [&](const std::string& query, bool whole_word) {
    // write_string escapes the query, so the quotes and parentheses in it keep the argument JSON
    // valid.
    return server.call("search_content", R"({"query":)" + corvel::json::write_string(query) +
                                             (whole_word ? R"(,"whole_word":true})" : "}"));
  };
  const auto too_large = [&](std::size_t n) {
    return tool_failure(GetParam(), "An invalid argument was passed: 'Query too large: " + std::to_string(n) +
                                        " distinct clauses in one boolean query, at most 16384'");
  };
  // The bound counts the whole query: two groups of the same words, each
  // within it (and each group's union, counted as five clauses), and a
  // phrase of one word per clause.
  EXPECT_EQ(call("(" + words(8193) + ") (" + words(8193) + ")", false), too_large(16386 + 2 * 5));
  // Under whole_word the 16385 words become one quoted phrase, one clause over the bound.
  EXPECT_EQ(call(words(16385), true), too_large(16385));
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(SearchContent, EmptyVault) {
  TempDir empty;
  // A server over an empty vault still starts and answers with an empty array.
  Server server(empty.path(), GetParam());
  EXPECT_EQ(server.call("search_content", R"({"query":"alpha"})"), result({}));
  EXPECT_EQ(server.finish(), 0);
}

// Every TEST_P above runs under both framings, with names from framing_name.
INSTANTIATE_TEST_SUITE_P(Framings, SearchContent, ::testing::Values(Framing::ContentLength, Framing::Line),
                         framing_name);

}  // namespace
}  // namespace lorvex::e2e
