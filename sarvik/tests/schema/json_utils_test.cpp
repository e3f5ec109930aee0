/*
 * Tests the JSON path helpers and the term writer. Dotted paths are split with backslash escapes,
 * and column names are encoded with \x01 between segments. JsonPathWriter pushes and pops segments
 * like a stack. JsonTermWriter builds serialized terms from a big-endian field id, the byte 'j',
 * the \x01-terminated path segments, and then a typed value. Query phrases are converted to the
 * first typed reading that parses, or to nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corvel/json.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/schema/json_path_writer.hpp"
#include "sarvik/schema/json_term_writer.hpp"
#include "sarvik/schema/json_utils.hpp"
#include "sarvik/schema/document/codec.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"
#include "test_support.hpp"

namespace sarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Concatenates the parts in order, building expected term bytes from a typed prefix plus text or
// number bytes.
Bytes bytes(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Bytes str(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Writes the most significant byte first, so 42 becomes seven zero bytes followed by 0x2A.
Bytes be64(std::uint64_t value) {
  Bytes out;
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

TEST(JsonPaths, SplitAndEncodeColumnNames) {
  using V = std::vector<std::string>;
  // A backslash escapes a dot or a backslash, empty segments are kept, an empty path gives one
  // empty segment, and a trailing lone backslash is dropped.
  EXPECT_EQ(json_utils::split_json_path("a\\.b.c"), (V{"a.b", "c"}));
  EXPECT_EQ(json_utils::split_json_path("a..b"), (V{"a", "", "b"}));
  EXPECT_EQ(json_utils::split_json_path(""), (V{""}));
  EXPECT_EQ(json_utils::split_json_path("a\\\\b\\"), (V{"a\\b"}));
  EXPECT_EQ(json_utils::split_json_path("é.ü"), (V{"é", "ü"}));

  // The field name is kept whole even if it contains dots. Unescaped path dots always become \x01,
  // while escaped dots become literal dots unless expand_dots is on. An empty path leaves a
  // trailing \x01.
  EXPECT_EQ(json_utils::encode_column_name("attrs", "x.y", false), "attrs\x01x\x01y");
  EXPECT_EQ(json_utils::encode_column_name("at.trs", "x", true), "at.trs\x01x");
  EXPECT_EQ(json_utils::encode_column_name("attrs", "x\\.y", false), "attrs\x01x.y");
  EXPECT_EQ(json_utils::encode_column_name("attrs", "x\\.y", true), "attrs\x01x\x01y");
  EXPECT_EQ(json_utils::encode_column_name("attrs", "", false), "attrs\x01");

  // Expansion applies only to segments pushed after it is turned on, so "a.b" stays whole. A pop
  // removes one whole push, so "c" and "d" go together, and popping with nothing open does
  // nothing.
  JsonPathWriter writer;
  writer.push("a.b");
  writer.set_expand_dots(true);
  writer.push("c.d");
  EXPECT_EQ(writer.as_str(), "a.b\x01" "c\x01" "d");
  writer.pop();
  EXPECT_EQ(writer.as_str(), "a.b");
  writer.pop();
  writer.pop();  // nothing open: no effect
  EXPECT_EQ(writer.as_str(), "");
}

TEST(JsonTermWriter, BuildsQueryTermsForTextAndTypedValues) {
  TextAnalyzer analyzer = default_analyzer();
  Term term = Term::with_capacity(100);
  // The initial term holds field id 1 as four big-endian bytes, then 'j', then each segment
  // followed by \x01.
  JsonTermWriter writer = JsonTermWriter::from_field_and_json_path(Field::from_field_id(1), "a.b", false, term);
  EXPECT_EQ(Bytes(term.serialized_term().begin(), term.serialized_term().end()),
            (Bytes{0, 0, 0, 1, 'j', 'a', 1, 'b', 1}));
  // Each term pairs a token position with the path, where the last \x01 is replaced by 0 and 's',
  // followed by the lowercased token. Whitespace-only input yields no terms.
  const auto terms = json_utils::set_string_and_get_terms(writer, "Hello World", analyzer);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0].first, 0u);
  EXPECT_EQ(terms[1].first, 1u);
  const auto term_bytes = [](const Term& t) { return Bytes(t.serialized_term().begin(), t.serialized_term().end()); };
  EXPECT_EQ(term_bytes(terms[0].second), bytes({{0, 0, 0, 1, 'j', 'a', 1, 'b', 0, 's'}, str("hello")}));
  EXPECT_EQ(term_bytes(terms[1].second), bytes({{0, 0, 0, 1, 'j', 'a', 1, 'b', 0, 's'}, str("world")}));
  EXPECT_TRUE(json_utils::set_string_and_get_terms(writer, "  ", analyzer).empty());

  // A segment pushed after a value restores the separator.
  writer.push_path_segment("c.d");
  // With expansion off, "c.d" is appended as one segment.
  EXPECT_EQ(term_bytes(term), (Bytes{0, 0, 0, 1, 'j', 'a', 1, 'b', 1, 'c', '.', 'd', 1}));

  Term expanded = Term::with_capacity(100);
  JsonTermWriter expanding = JsonTermWriter::from_field_and_json_path(Field::from_field_id(2), "x.y\\.z", true, expanded);
  // With expansion on, the escaped dot in the initial path also splits, so "y\\.z" gives segments
  // y and z.
  EXPECT_EQ(term_bytes(expanded), (Bytes{0, 0, 0, 2, 'j', 'x', 1, 'y', 1, 'z', 1}));
}

TEST(JsonTermWriter, ConvertsPhrasesToTheFirstTypedReading) {
  // i64 and date values are written XOR'd with this top bit.
  const std::uint64_t sign = std::uint64_t{1} << 63;
  const auto convert = [](std::string_view phrase) -> std::optional<Bytes> {
    Term term = Term::with_capacity(100);
    JsonTermWriter writer = JsonTermWriter::from_field_and_json_path(Field::from_field_id(1), "k", false, term);
    auto converted = json_utils::convert_to_fast_value_and_get_term(writer, phrase);
    if (!converted) return std::nullopt;
    return Bytes(converted->serialized_term().begin(), converted->serialized_term().end());
  };
  const auto typed = [](char type, std::uint64_t value) {
    return bytes({{0, 0, 0, 1, 'j', 'k', 0, static_cast<std::uint8_t>(type)}, be64(value)});
  };
  // Integers that fit i64 become 'i', larger ones up to the u64 maximum become 'u', and anything
  // beyond becomes 'f', as does overflow to infinity with 1e400. true and false give 'o'. A date
  // keeps whole seconds only, so 00:00:01.9 gives 1 s, stored as 1 000 000 000 nanoseconds.
  EXPECT_EQ(convert("42"), typed('i', 42 ^ sign));
  EXPECT_EQ(convert("+42"), typed('i', 42 ^ sign));
  EXPECT_EQ(convert("-42"), typed('i', static_cast<std::uint64_t>(-42) ^ sign));
  EXPECT_EQ(convert("18446744073709551615"), typed('u', UINT64_MAX));
  EXPECT_EQ(convert("+18446744073709551615"), typed('u', UINT64_MAX));
  EXPECT_EQ(convert("4.5"), typed('f', common::f64_to_u64(4.5)));
  EXPECT_EQ(convert("1e3"), typed('f', common::f64_to_u64(1000.0)));
  EXPECT_EQ(convert(".5"), typed('f', common::f64_to_u64(0.5)));
  EXPECT_EQ(convert("-inf"), typed('f', common::f64_to_u64(-std::numeric_limits<double>::infinity())));
  EXPECT_EQ(convert("1e400"), typed('f', common::f64_to_u64(std::numeric_limits<double>::infinity())));
  EXPECT_EQ(convert("18446744073709551616"), typed('f', common::f64_to_u64(18446744073709551616.0)));
  EXPECT_EQ(convert("true"), typed('o', 1));
  EXPECT_EQ(convert("false"), typed('o', 0));
  EXPECT_EQ(convert("1970-01-01T00:00:01.9Z"), typed('d', 1'000'000'000 ^ sign));
  // These are rejected: wrong case, surrounding spaces, hex, a dangling exponent, nan with a
  // payload, a date outside the 64-bit nanosecond range, and a date without a time.
  for (const char* none : {"True", "", "abc", "+-5", "-", "0x10", "1e", "5 ", " 5", "nan(1)",
                           "9999-12-31T23:59:59Z", "2024-05-01"}) {
    EXPECT_EQ(convert(none), std::nullopt) << none;
  }
}

// The writer requires an empty term value. A term already holding a u64 aborts with this assertion
// text.
TEST(JsonTermWriterDeathTest, RequiresAnEmptyTermBuffer) {
  Term term = Term::from_field_u64(Field::from_field_id(0), 1);
  EXPECT_DEATH((void)JsonTermWriter::from_field_and_json_path(Field::from_field_id(0), "a", false, term),
               "assertion failed: self.is_empty\\(\\)");
}

}  // namespace
}  // namespace sarvik
