/*
 * Checks the Levenshtein automata against a direct edit-distance computation, then pins down fixed
 * cases. The random test builds plain and prefix automata for random texts at distances 0 to 2,
 * with and without transposition, and compares them with `brute_distance` and
 * `brute_prefix_distance`. It checks both the byte-level `matches` and the code-point-level
 * `transition`/`distance`. Inputs are turned into UTF-8 with `encode`, because `matches` and
 * `accept` read bytes while `transition` reads code points. Further tests cover word examples, the
 * empty text and dead state, malformed UTF-8, and the state count for a long text.
 */
#include "sarvik/levenshtein/edit_distance.hpp"
#include "sarvik/levenshtein/levenshtein_dfa.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace sarvik::levenshtein {
namespace {

// Edit distance over code points; with `transposition`, swapping two
// adjacent characters counts one edit (optimal string alignment).
unsigned brute_distance(const std::u32string& a, const std::u32string& b, bool transposition) {
  return sarvik::levenshtein::edit_distance(a, b, transposition);
}

// Least distance from `text` to any prefix of `input`, from the empty one up to the whole. This is
// what the prefix automaton is held to. For text "hou" and input "house", k = 3 gives 0.
unsigned brute_prefix_distance(const std::u32string& text, const std::u32string& input, bool transposition) {
  // Starts at the largest value; k = 0 always runs, so some real distance always replaces it.
  unsigned best = ~0u;
  for (std::size_t k = 0; k <= input.size(); ++k) {
    best = std::min(best, brute_distance(text, input.substr(0, k), transposition));
  }
  return best;
}

// Encodes by range: below 0x80 takes one byte, below 0x800 two, below 0x10000 three, otherwise
// four. For example U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|0x29 = 0xA9. That is the
// "\xC3\xA9" used in the malformed-input test.
std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u32string random_word(std::mt19937& rng, std::size_t max_len) {
  // One character of each UTF-8 length (1, 2, 3 and 4 bytes), so every path of the byte-level
  // automaton is exercised.
  static const char32_t kAlphabet[] = {U'a', U'b', U'c', U'd', U'\u00e9', U'\u4e2d', U'\U0001F600'};
  std::uniform_int_distribution<std::size_t> len(0, max_len);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 1);
  // The length is drawn from 0 to `max_len` inclusive, so empty words occur too.
  std::u32string w(len(rng), U'a');
  for (auto& c : w) c = kAlphabet[pick(rng)];
  return w;
}

// Mutates `w` by a few random edits so that near strings are common.
std::u32string near_word(std::mt19937& rng, std::u32string w) {
  std::uniform_int_distribution<int> edits(0, 3);
  std::uniform_int_distribution<int> kind(0, 3);
  for (int e = edits(rng); e > 0; --e) {
    // The position may equal the size, so an insertion can land at the end. The other cases skip
    // positions they cannot use, so an edit may change nothing.
    const std::size_t at = w.empty() ? 0 : rng() % (w.size() + 1);
    switch (kind(rng)) {
      case 0: w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), U'b'); break;
      case 1: if (at < w.size()) w.erase(at, 1); break;
      case 2: if (at < w.size()) w[at] = U'\u00e9'; break;
      // Swapping neighbours makes the transposition setting matter.
      default: if (at + 1 < w.size()) std::swap(w[at], w[at + 1]); break;
    }
  }
  return w;
}

TEST(LevenshteinDfa, AgreesWithTheEditTableOnRandomStrings) {
  // A fixed seed keeps failures reproducible.
  std::mt19937 rng(24);
  for (int round = 0; round < 60; ++round) {
    const std::u32string text = random_word(rng, 7);
    for (std::uint8_t d = 0; d <= 2; ++d) {
      for (bool transposition : {false, true}) {
        const LevenshteinBuilder builder(d, transposition);
        const LevenshteinDfa plain = builder.build_dfa(text);
        const LevenshteinDfa prefix = builder.build_prefix_dfa(text);
        for (int k = 0; k < 12; ++k) {
          // Even rounds use mutated copies, which often fall within d. Odd rounds use unrelated
          // words, which mostly do not.
          const std::u32string input = k % 2 == 0 ? near_word(rng, text) : random_word(rng, 9);
          const unsigned expected = brute_distance(text, input, transposition);
          const unsigned expected_prefix = brute_prefix_distance(text, input, transposition);
          const std::string bytes = encode(input);
          ASSERT_EQ(plain.matches(bytes), expected <= d) << encode(text) << " / " << bytes << " d=" << int(d);
          ASSERT_EQ(prefix.matches(bytes), expected_prefix <= d) << encode(text) << " / " << bytes;
          // The character-level state gives the exact distance when within reach.
          std::uint32_t s = plain.initial_state();
          std::uint32_t p = prefix.initial_state();
          for (char32_t c : input) s = plain.transition(s, c), p = prefix.transition(p, c);
          const Distance dist = plain.distance(s);
          // The distance is only asserted for inputs within d. Beyond it, the state need not carry
          // the exact value.
          if (expected <= d) {
            EXPECT_TRUE(dist.exact);
            EXPECT_EQ(dist.value, expected);
          }
          if (expected_prefix <= d) {
            EXPECT_EQ(prefix.distance(p).value, expected_prefix);
          }
        }
      }
    }
  }
}

TEST(LevenshteinDfa, WordExamples) {
  const LevenshteinBuilder one(1, false);
  const LevenshteinDfa house = one.build_dfa(U"house");
  // "mouse" is one substitution, "hose" one deletion, "houses" one insertion.
  for (const char* w : {"house", "mouse", "hose", "houses"}) EXPECT_TRUE(house.matches(w)) << w;
  // Without transposition, "huose" needs two substitutions; "" needs five deletions.
  for (const char* w : {"mouses", "hauses", "huose", ""}) EXPECT_FALSE(house.matches(w)) << w;
  EXPECT_TRUE(LevenshteinBuilder(1, true).build_dfa(U"house").matches("huose"));
  // With distance 0, the prefix automaton accepts exactly the inputs that begin with "hou", so
  // "ho" is too short.
  const LevenshteinDfa hou = LevenshteinBuilder(0, true).build_prefix_dfa(U"hou");
  EXPECT_TRUE(hou.matches("house"));
  EXPECT_TRUE(hou.matches("hour"));
  EXPECT_TRUE(hou.matches("hou"));
  EXPECT_FALSE(hou.matches("hose"));
  EXPECT_FALSE(hou.matches("ho"));
}

TEST(LevenshteinDfa, EmptyTextAndDeadState) {
  // With distance 1, the empty text accepts any input of at most one character.
  const LevenshteinDfa empty = LevenshteinBuilder(1, true).build_dfa(U"");
  EXPECT_TRUE(empty.matches(""));
  EXPECT_TRUE(empty.matches("x"));
  EXPECT_FALSE(empty.matches("xy"));
  LevenshteinDfa::State s = empty.start();
  // After "xy" the input is already two edits away, so no continuation can match and the state is
  // the dead one.
  for (char c : std::string("xyz")) s = empty.accept(s, static_cast<std::uint8_t>(c));
  EXPECT_FALSE(empty.can_match(s));
  EXPECT_EQ(s.state, LevenshteinDfa::kDeadState);
}

TEST(LevenshteinDfa, InvalidUtf8LeadsToTheDeadState) {
  // Distance 2 of "ab" accepts any one- or two-character input, so only the
  // encoding decides.
  const LevenshteinDfa dfa = LevenshteinBuilder(2, false).build_dfa(U"ab");
  // "\xC3\xA9" is one character, within distance 2 of "ab".
  EXPECT_TRUE(dfa.matches("\xC3\xA9"));
  for (const std::string& bad : {std::string("\xC3"), std::string("\x80"), std::string("\xC0\xAF"),
                                std::string("\xE0\x80\xAF"), std::string("\xED\xA0\x80"),
                                std::string("\xF4\x90\x80\x80"), std::string("\xFF"), std::string("\xC3" "a")}) {
    LevenshteinDfa::State s = dfa.start();
    for (char c : bad) s = dfa.accept(s, static_cast<std::uint8_t>(c));
    EXPECT_FALSE(dfa.is_match(s));
    // A lone lead byte "\xC3" could still be completed, so only the other inputs are required to
    // be dead.
    if (bad.size() > 1 || bad[0] != '\xC3') {
      EXPECT_FALSE(dfa.can_match(s)) << bad.size();
    }
  }
  EXPECT_FALSE(decode_utf8("\xED\xA0\x80").has_value());
  EXPECT_EQ(decode_utf8("a\xC3\xA9"), std::u32string(U"a\u00e9"));
}

TEST(LevenshteinDfa, LongTextsStayCompact) {
  std::u32string text;
  // The step 7 is coprime with 26, so the letters repeat only every 26 characters.
  for (int i = 0; i < 400; ++i) text.push_back(static_cast<char32_t>(U'a' + (i * 7) % 26));
  const LevenshteinDfa dfa = LevenshteinBuilder(2, true).build_dfa(text);
  EXPECT_LT(dfa.num_states(), 200'000u);
  std::u32string input = text;
  // One deletion plus one transposition is distance 2 with transposition on, so the input matches.
  input.erase(100, 1);
  std::swap(input[200], input[201]);
  EXPECT_TRUE(dfa.matches(encode(input)));
  // A third edit puts the input at distance 3, beyond 2.
  input.erase(300, 1);
  EXPECT_FALSE(dfa.matches(encode(input)));
}

}  // namespace
}  // namespace sarvik::levenshtein
