/*
 * Exercises the tokenizer layer: the named analyzers of the default TokenizerManager, the Snowball
 * stemmer, and the facet and pre-tokenized streams. The helpers collect, analyze and texts turn a
 * stream into Tok records or plain texts, so that each test compares a whole token sequence with
 * one EXPECT_EQ. The tests pin down token text, source byte offsets and positions, including the
 * vacant positions left by dropped tokens. They also check that copies of a manager share later
 * registrations and that copies of an analyzer run independently, even across threads.
 */
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sarvik/tokenizer/facet_tokenizer.hpp"
#include "sarvik/tokenizer/lower_caser.hpp"
#include "sarvik/tokenizer/pre_tokenized.hpp"
#include "sarvik/tokenizer/raw_tokenizer.hpp"
#include "sarvik/tokenizer/remove_long.hpp"
#include "sarvik/tokenizer/simple_tokenizer.hpp"
#include "sarvik/tokenizer/stemmer.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"
#include "sarvik/tokenizer/whitespace_tokenizer.hpp"

namespace sarvik {
namespace {

// One token without its position length, with a defaulted == so that vectors of Tok compare text,
// both offsets and position at once.
struct Tok {
  std::string text;
  std::uint64_t from;
  std::uint64_t to;
  std::uint64_t position;
  friend bool operator==(const Tok&, const Tok&) = default;
};

// Found by gtest through argument-dependent lookup, so a failing comparison prints each token as
// {"text", from-to @position}.
void PrintTo(const Tok& t, std::ostream* os) {
  *os << "{\"" << t.text << "\", " << t.from << "-" << t.to << " @" << t.position << "}";
}

// Drains the stream through process and also checks that every token spans exactly one position,
// so a token with a longer position length fails the test that produced it.
std::vector<Tok> collect(TokenStream& stream) {
  std::vector<Tok> out;
  stream.process([&](const Token& t) {
    EXPECT_EQ(t.position_length, 1u);
    out.push_back({t.text, t.offset_from, t.offset_to, t.position});
  });
  return out;
}

// Looks up the analyzer by its exact name in a freshly made default manager, then tokenizes `text`
// with it.
std::vector<Tok> analyze(std::string_view analyzer, std::string_view text) {
  auto found = TokenizerManager::make_default().get(analyzer);
  EXPECT_TRUE(found.has_value()) << analyzer;
  auto stream = found->token_stream(text);
  return collect(*stream);
}

// Keeps only the token texts, for tests where offsets and positions do not matter.
std::vector<std::string> texts(std::string_view analyzer, std::string_view text) {
  std::vector<std::string> out;
  for (auto& t : analyze(analyzer, text)) {
    out.push_back(t.text);
  }
  return out;
}

using Texts = std::vector<std::string>;

// Worked offsets: "hello" is bytes 0-5, ", " separates, "world" is 7-12, "! " separates and "42x"
// is 14-17, so digits and letters stay in one token; positions run 0, 1, 2.
TEST(DefaultAnalyzer, SplitsLowercasesAndNumbersTokens) {
  EXPECT_EQ(analyze("default", "Hello, World! 42x"),
            (std::vector<Tok>{{"hello", 0, 5, 0}, {"world", 7, 12, 1}, {"42x", 14, 17, 2}}));
}

// The 40-byte token is dropped, but it still takes position 1, so "third" gets 2. Offsets: "first
// " is 6 bytes plus 40 makes 46, so "third" is 47-52 and the 39-byte token is 53-92.
TEST(DefaultAnalyzer, LongTokensLeaveTheirPositionVacant) {
  const std::string forty(40, 'a');
  const std::string thirty_nine(39, 'b');
  EXPECT_EQ(analyze("default", "first " + forty + " third " + thirty_nine),
            (std::vector<Tok>{{"first", 0, 5, 0}, {"third", 47, 52, 2}, {thirty_nine, 53, 92, 3}}));
  // The limit is measured in source bytes, before lower-casing: 20 two-byte
  // letters make 40 bytes and are dropped, 19 stay.
  std::string twenty;
  std::string nineteen;
  for (int i = 0; i < 20; ++i) twenty += "\xC3\x89";  // É
  for (int i = 0; i < 19; ++i) nineteen += "\xC3\x89";
  // The expected text is the lower-case form, while the length limit is counted on the upper-case
  // source.
  std::string nineteen_lower;
  for (int i = 0; i < 19; ++i) nineteen_lower += "\xC3\xA9";  // é
  EXPECT_EQ(texts("default", twenty + " " + nineteen), Texts{nineteen_lower});
}

// Inputs in many scripts through the simple tokenizer and the lower caser.
TEST(DefaultAnalyzer, UnicodeTable) {
  struct Case {
    const char* input;
    Texts expected;
  };
  // Only the token texts are compared here; offsets are covered by the next test.
  const std::vector<Case> cases = {
      {"", {}},
      {"  ,;!  ", {}},
      {"STRASSE", {"strasse"}},
      {"\xC3\x85NGSTR\xC3\x96M", {"\xC3\xA5ngstr\xC3\xB6m"}},               // ÅNGSTRÖM
      {"caf\xC3\xA9 na\xC3\xAFve", {"caf\xC3\xA9", "na\xC3\xAFve"}},         // café naïve
      {"\xE4\xB8\xAD\xE6\x96\x87 \xE6\x97\xA5\xE6\x9C\xAC", {"\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x97\xA5\xE6\x9C\xAC"}},
      // Nd: Arabic-Indic digits ٤٢ and Devanagari ४
      {"x\xD9\xA4\xD9\xA2 \xE0\xA5\xAA", {"x\xD9\xA4\xD9\xA2", "\xE0\xA5\xAA"}},
      // Nl: Roman numeral Ⅻ (lower-cases to ⅻ)
      {"\xE2\x85\xAB!", {"\xE2\x85\xBB"}},
      // No: superscript two ² and vulgar fraction ½
      {"x\xC2\xB2 \xC2\xBD", {"x\xC2\xB2", "\xC2\xBD"}},
      // Greek capital sigma lower-cases to σ everywhere, never to final ς
      {"\xCE\xA3\xCE\x91\xCE\xA3", {"\xCF\x83\xCE\xB1\xCF\x83"}},
      // U+0130 becomes i followed by U+0307
      {"\xC4\xB0STANBUL", {"i\xCC\x87stanbul"}},
      // ASCII punctuation and symbols separate; a no-break space separates too
      {"a-b_c+d$e\xC2\xA0" "f", {"a", "b", "c", "d", "e", "f"}},
      // Emoji and other symbols are separators
      {"ok\xF0\x9F\x98\x80ok", {"ok", "ok"}},
      // Invalid UTF-8 bytes separate tokens and are never read past
      {"ab\xFF" "cd\xC3", {"ab", "cd"}},
  };
  // The input is streamed into the failure message, so a failing row names itself.
  for (const auto& c : cases) {
    EXPECT_EQ(texts("default", c.input), c.expected) << c.input;
  }
}

TEST(DefaultAnalyzer, NonAsciiOffsetsAreSourceBytes) {
  // "ÅNGSTRÖM" is 10 bytes; the lower-cased text keeps the source offsets.
  EXPECT_EQ(analyze("default", "x \xC3\x85NGSTR\xC3\x96M"),
            (std::vector<Tok>{{"x", 0, 1, 0}, {"\xC3\xA5ngstr\xC3\xB6m", 2, 12, 1}}));
  // U+0130 (2 bytes) grows to 3 bytes; offsets still cover the 2 source bytes.
  EXPECT_EQ(analyze("default", "\xC4\xB0"), (std::vector<Tok>{{"i\xCC\x87", 0, 2, 0}}));
}

// Only space, tab, newline, form feed and carriage return separate tokens. Punctuation stays
// attached, as in "Hello,", and a vertical tab or no-break space stays inside "e\vf\xC2\xA0g";
// trailing separators add no empty token.
TEST(WhitespaceAnalyzer, SplitsOnlyAtFiveAsciiSpaces) {
  EXPECT_EQ(analyze("whitespace", "Hello, World!"), (std::vector<Tok>{{"Hello,", 0, 6, 0}, {"World!", 7, 13, 1}}));
  EXPECT_EQ(texts("whitespace", "a\tb\nc\fd\re\vf\xC2\xA0g  "), (Texts{"a", "b", "c", "d", "e\vf\xC2\xA0g"}));
  EXPECT_EQ(texts("whitespace", " \t\n"), Texts{});
}

// Unlike the other analyzers, even empty text yields one empty token at 0-0.
TEST(RawAnalyzer, WholeTextIsOneToken) {
  EXPECT_EQ(analyze("raw", ""), (std::vector<Tok>{{"", 0, 0, 0}}));
  EXPECT_EQ(analyze("raw", "Hello, World"), (std::vector<Tok>{{"Hello, World", 0, 12, 0}}));
}

TEST(EnStemAnalyzer, StemsEnglishWords) {
  EXPECT_EQ(texts("en_stem", "running dogs"), (Texts{"run", "dog"}));
  EXPECT_EQ(texts("en_stem", "Generously happiness consigned abilities cats"),
            (Texts{"generous", "happi", "consign", "abil", "cat"}));
  const std::string forty(40, 'x');
  // The stem "walk" keeps the 0-6 span of "walked". The dropped 40-byte token leaves position 1
  // vacant, and "flies" starts at 7 + 40 + 1 = 48.
  EXPECT_EQ(analyze("en_stem", "walked " + forty + " flies"),
            (std::vector<Tok>{{"walk", 0, 6, 0}, {"fli", 48, 53, 2}}));
}

TEST(Stemmer, EveryLanguageHasAnAlgorithm) {
  // Casts each integer from 0 up to Turkish's value to a StemmerLanguage. Each language in that
  // range must construct and stem without emptying the word, and a failure names the algorithm.
  for (int i = 0; i <= static_cast<int>(StemmerLanguage::Turkish); ++i) {
    SnowballStemmer stemmer(static_cast<StemmerLanguage>(i));
    std::string word = "test";
    stemmer.stem(word);
    EXPECT_FALSE(word.empty()) << snowball_algorithm(static_cast<StemmerLanguage>(i));
  }
  EXPECT_EQ(snowball_algorithm(StemmerLanguage::English), "english");
}

TEST(TokenizerManager, StandardAnalyzersAndLookups) {
  const auto manager = TokenizerManager::make_default();
  for (const char* name : {"raw", "default", "en_stem", "whitespace"}) {
    EXPECT_TRUE(manager.get(name).has_value()) << name;
  }
  // Names are case-sensitive, the empty name is unknown, and a default-constructed manager holds
  // no analyzers.
  EXPECT_FALSE(manager.get("Default").has_value());
  EXPECT_FALSE(manager.get("").has_value());
  EXPECT_FALSE(TokenizerManager().get("default").has_value());
}

// The copy is taken before "raw" is replaced, yet it splits "a b" into 2 tokens instead of one, so
// copies of a manager share its registrations rather than snapshot them.
TEST(TokenizerManager, RegisteringReplacesForEveryHolder) {
  auto manager = TokenizerManager::make_default();
  const TokenizerManager copy = manager;
  manager.register_tokenizer("raw", TextAnalyzer(WhitespaceTokenizer{}));
  auto raw = copy.get("raw");
  ASSERT_TRUE(raw.has_value());
  auto stream = raw->token_stream("a b");
  EXPECT_EQ(collect(*stream).size(), 2u);
}

// Two analyzers fetched under the same name give streams whose advances can interleave without
// mixing state; the "three" stream ends after its single token.
TEST(TokenizerManager, CopiesOfAnAnalyzerRunAtOnce) {
  const auto manager = TokenizerManager::make_default();
  auto first = manager.get("default");
  auto second = manager.get("default");
  ASSERT_TRUE(first && second);
  auto a = first->token_stream("one two");
  auto b = second->token_stream("three");
  ASSERT_TRUE(a->advance());
  ASSERT_TRUE(b->advance());
  EXPECT_EQ(a->token().text, "one");
  EXPECT_EQ(b->token().text, "three");
  ASSERT_TRUE(a->advance());
  EXPECT_EQ(a->token().text, "two");
  EXPECT_FALSE(b->advance());

  // Copies of the analyzer (and of its stemmer) are used on several threads.
  auto stem = manager.get("en_stem");
  ASSERT_TRUE(stem);
  std::vector<std::thread> threads;
  std::vector<Texts> results(4);
  for (int i = 0; i < 4; ++i) {
    // Each thread captures its own copy of the analyzer by value, made mutable so that
    // token_stream can be called on it. Only thread i writes results[i], which is cleared every
    // round, so it holds the last of the 50 rounds.
    threads.emplace_back([&, i, analyzer = *stem]() mutable {
      for (int round = 0; round < 50; ++round) {
        auto s = analyzer.token_stream("running dogs jumped");
        results[i].clear();
        s->process([&](const Token& t) { results[i].push_back(t.text); });
      }
    });
  }
  // All threads are joined before any result is read.
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, (Texts{"run", "dog", "jump"}));
}

// next returns a pointer to the current token, or nullptr once the stream is exhausted, and keeps
// returning nullptr.
TEST(TokenStream, NextOnExhaustedStreamStaysNone) {
  auto analyzer = default_analyzer();
  auto stream = analyzer.token_stream("one");
  const Token* t = stream->next();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text, "one");
  EXPECT_EQ(stream->next(), nullptr);
  EXPECT_EQ(stream->next(), nullptr);
  // The analyzer starts its next stream with a reset token.
  stream = analyzer.token_stream("two three");
  // A new stream from the same analyzer restarts offsets and positions at 0.
  EXPECT_EQ(collect(*stream), (std::vector<Tok>{{"two", 0, 3, 0}, {"three", 4, 9, 1}}));
}

TEST(FacetTokenStream, RootAndEveryAncestor) {
  FacetTokenizer tokenizer;
  // The facet path uses NUL bytes as separators, so the string is built with an explicit length of
  // 5.
  const std::string encoded("a\0b\0c", 5);
  auto stream = tokenizer.token_stream(encoded);
  Texts out;
  stream.process([&](const Token& t) { out.push_back(t.text); });
  // The root comes out first as "", then each prefix that ends before a separator, then the full
  // path.
  EXPECT_EQ(out, (Texts{"", "a", std::string("a\0b", 3), std::string("a\0b\0c", 5)}));

  auto root = tokenizer.token_stream("");
  out.clear();
  root.process([&](const Token& t) { out.push_back(t.text); });
  EXPECT_EQ(out, Texts{""});
}

// The tokens carry position lengths other than 1, so they are gathered with process directly
// rather than through collect.
TEST(PreTokenizedStream, ReplaysTokensUnchanged) {
  PreTokenizedString value{"A b C",
                           {{0, 1, 0, "A", 1}, {2, 3, 5, "b", 2}, {4, 5, 9, "C", 1}}};
  PreTokenizedStream stream(value);
  std::vector<Token> out;
  stream.process([&](const Token& t) { out.push_back(t); });
  EXPECT_EQ(out, value.tokens);
  // Once the tokens are replayed, advance stays false on repeated calls.
  EXPECT_FALSE(stream.advance());
  EXPECT_FALSE(stream.advance());
}

TEST(PreTokenizedStreamDeathTest, TokenBeforeAdvanceStops) {
  PreTokenizedStream stream(PreTokenizedString{"a", {{0, 1, 0, "a", 1}}});
  // token() before any advance ends the process with this message; the parentheses are escaped
  // because the pattern is a regular expression.
  EXPECT_DEATH((void)stream.token(), "TokenStream not initialized. You should call advance\\(\\) at least once.");
  // A default-constructed pre-tokenized string has no tokens, and token() still dies after the
  // failed advance.
  PreTokenizedStream empty(PreTokenizedString{});
  EXPECT_FALSE(empty.advance());
  EXPECT_DEATH((void)empty.token(), "TokenStream");
}

}  // namespace
}  // namespace sarvik
