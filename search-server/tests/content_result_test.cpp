// The fast paths of search_content checked against plain evaluation on random
// notes: lower-casing without the Unicode tables for ASCII text, the rescan
// that reuses one line buffer, and the result written straight as pretty JSON
// text instead of being built as values first.

#include <random>

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "corvel/text.hpp"
#include "match_finder.hpp"
#include "search_server.hpp"
#include "text.hpp"

namespace lorvex {
namespace {

using corvel::json::Value;

// Lower case through the Unicode tables, whatever the text.
std::string icu_lower(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// Pieces random notes are made of: ASCII words and punctuation, the
// characters JSON escapes, line ends, white space the trimming knows, and
// letters whose lower case has another length or depends on context.
const std::vector<std::string> kPieces = {
    "hello", "Hello", "HELLO", "he", "llo", "a", "A", "Z", "z", " ", "  ", "\t", "\n", "\r\n", "\r", "_",
    "\"", "\\", "/", "\x01", "\x1f", "\x7f", std::string(1, '\0'), "\u2028", "\u2029", "\u0085", "\u00a0",
    "\u3000", "\u00e9", "\u00c9", "\u0130", "\u0131", "I", "i", "\u1e9e", "\u00df", "\u03a3", "\u03c3",
    "\u03c2", "\u039f\u0394", "\u041c\u0418\u0420", "\u043c\u0438\u0440", "\U0001F642", "\u200d",
    "\u0663", "\u00b2", "\xef\xbb\xbf", "7", "(", ")", ".", "#tag", "[[link]]", "==mark==",
};

std::string random_text(std::mt19937& rng, std::size_t pieces) {
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[pick(rng)];
  return text;
}

TEST(LowerCase, AsciiWithoutTablesMatchesTheFullMapping) {
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
  EXPECT_EQ(text::to_lower(every_ascii), icu_lower(every_ascii));
  EXPECT_EQ(text::to_lower(""), "");

  std::mt19937 rng(29);
  std::string reused = "left over from an earlier, longer line \u0130\u0130\u0130";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    std::uniform_int_distribution<int> ascii(0, 0x7f);
    for (int n = round % 40; n > 0; --n) text += static_cast<char>(ascii(rng));
    if (round % 3 == 0) text = random_text(rng, static_cast<std::size_t>(round % 12));
    const std::string expected = icu_lower(text);
    EXPECT_EQ(text::to_lower(text), expected);
    text::to_lower_into(text, reused);
    EXPECT_EQ(reused, expected);
  }
}

// The rescan as it reads in words: every line lower-cased through the tables.
std::vector<ContentMatch> plain_matches(std::string_view content, std::string_view query, bool case_sensitive,
                                        bool whole_word) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (end < content.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  const std::string q = case_sensitive ? std::string(query) : icu_lower(query);
  std::vector<ContentMatch> matches;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string searched = case_sensitive ? std::string(lines[n]) : icu_lower(lines[n]);
    for (std::size_t p = searched.find(q); p != std::string::npos;) {
      bool counts = true;
      if (whole_word) {
        const char32_t before = p == 0 ? U' ' : text::decode_before(searched, p);
        const std::size_t end = p + q.size();
        const char32_t after = end >= searched.size() ? U' ' : text::decode_at(searched, end).value;
        counts = !text::is_alphanumeric(before) && !text::is_alphanumeric(after);
      }
      if (counts) matches.push_back({n + 1, p + 1, std::string(corvel::trim_whitespace(lines[n]))});
      if (p >= searched.size()) break;
      p = searched.find(q, p + text::decode_at(searched, p).length);
    }
  }
  return matches;
}

// A query cut out of the text (so that it occurs), its letter case sometimes
// changed, or a piece of its own.
std::string random_query(std::mt19937& rng, const std::string& content) {
  std::uniform_int_distribution<int> kind(0, 3);
  const int k = kind(rng);
  if (k == 0 || content.empty()) return random_text(rng, 1 + static_cast<std::size_t>(rng() % 2));
  // Cut at character boundaries of the UTF-8 text.
  std::vector<std::size_t> bounds;
  for (std::size_t i = 0; i <= content.size(); ++i) {
    if (i == content.size() || (static_cast<unsigned char>(content[i]) & 0xC0) != 0x80) bounds.push_back(i);
  }
  std::uniform_int_distribution<std::size_t> at(0, bounds.size() - 1);
  std::size_t a = bounds[at(rng)], b = bounds[at(rng)];
  if (a > b) std::swap(a, b);
  std::string query = content.substr(a, std::min<std::size_t>(b - a, 12));
  while (!query.empty() && (static_cast<unsigned char>(query.back()) & 0xC0) == 0x80) query.pop_back();
  while (!query.empty() && static_cast<unsigned char>(query.back()) >= 0xC0) query.pop_back();
  if (k == 2) {
    for (char& c : query) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return query;
}

TEST(ContentMatches, FastRescanMatchesPlainEvaluation) {
  std::mt19937 rng(2029);
  for (int round = 0; round < 3000; ++round) {
    const std::string content = random_text(rng, static_cast<std::size_t>(round % 60));
    const std::string query = random_query(rng, content);
    const bool case_sensitive = round % 2 == 1, whole_word = round % 4 >= 2;
    ASSERT_EQ(find_matches_in_content(content, query, case_sensitive, whole_word),
              plain_matches(content, query, case_sensitive, whole_word))
        << "content " << corvel::json::write_string(content) << " query " << corvel::json::write_string(query);
  }
}

// The result built as values, then written by the generic pretty writer.
std::string plain_result(const std::vector<IndexHit>& hits, const SearchContentArgs& args) {
  Value result = Value::array();
  for (const IndexHit& hit : hits) {
    if (!hit.path || !hit.content) continue;
    const auto matches = find_matches_in_content(*hit.content, args.query, args.case_sensitive, args.whole_word);
    if (matches.empty()) continue;
    Value items = Value::array();
    for (const ContentMatch& match : matches) items.push_back(to_json(match));
    result.push_back(Value{{"file", *hit.path}, {"matches", std::move(items)}, {"totalMatches", matches.size()}});
  }
  return corvel::json::write_pretty(result);
}

TEST(ContentResult, WrittenTextIsThePrettyValue) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::vector<IndexHit> hits;
    std::string all;
    for (int n = round % 7; n > 0; --n) {
      IndexHit hit{random_text(rng, 3) + ".md", random_text(rng, rng() % 50)};
      if (rng() % 11 == 0) hit.path.reset();
      if (rng() % 13 == 0) hit.content.reset();
      if (hit.content) all += *hit.content;
      hits.push_back(std::move(hit));
    }
    const SearchContentArgs args{random_query(rng, all), round % 2 == 1, round % 4 >= 2, 50};
    ASSERT_EQ(write_content_search_result(hits, args), plain_result(hits, args))
        << "query " << corvel::json::write_string(args.query);
  }
}

TEST(ContentResult, InvalidUtf8IsWrittenAsTheValueWriterWritesIt) {
  // Stored notes are UTF-8, but the writer must not differ on other bytes.
  const std::vector<IndexHit> hits = {{"bad\xff.md", "x\xfe\xff x \xc3\n\xe2\x80 x"}};
  for (const bool case_sensitive : {true, false}) {
    const SearchContentArgs args{"x", case_sensitive, false, 50};
    EXPECT_EQ(write_content_search_result(hits, args), plain_result(hits, args));
  }
}

}  // namespace
}  // namespace lorvex
