/*
 * Tests the record and loop helpers built on Reader. read_pair reads a two-field record through
 * read_record, whose callback is given the index of the field in kPairNames. A field is matched by
 * name in the object form and by position in the array form. outcome turns the result into "a/b"
 * or into the positioned failure text. The cases cover skipped unknown members, wrong length,
 * duplicate and missing fields, wrong types and trailing text.
 */
#include "corvel/json_record.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvel::json {
namespace {

struct Pair {
  std::uint64_t a = 0;
  std::string b;
};

constexpr std::array<std::string_view, 2> kPairNames{"a", "b"};

std::expected<Pair, Error> read_pair(Reader& reader) {
  Pair pair;
  // The callback reads the field's value itself from the same reader. An error it returns ends
  // read_record with that error.
  auto read = read_record(reader, "struct Pair", kPairNames, [&](std::size_t i) -> std::expected<void, Error> {
    if (i == 0) {
      auto a = reader.read_u64();
      if (!a) return std::unexpected(a.error());
      pair.a = *a;
    } else {
      auto b = reader.read_string();
      if (!b) return std::unexpected(b.error());
      pair.b = std::move(*b);
    }
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return pair;
}

/// "a/b" for a record, else the failure with its position.
std::string outcome(std::string_view text) {
  // read_text runs read_pair over the whole text, so anything but white space after the record
  // fails as trailing characters.
  auto pair = read_text(text, NullWord::Null, read_pair);
  return pair ? std::to_string(pair->a) + "/" + pair->b : pair.error().text();
}

TEST(JsonRecord, ObjectAndArrayFormsAndTheirFailures) {
  // Columns count the bytes consumed on the line. In "[5]" the length failure is at column 3, past
  // the ']'. The duplicate `a` is reported at column 10, just after the second key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"b":"x","zz":[1,{}],"a":5})", "5/x"},
      {R"([5,"x"])", "5/x"},
      {R"([5])", "invalid length 1, expected struct Pair with 2 elements at line 1 column 3"},
      {R"([5,"x",6])", "trailing characters at line 1 column 8"},
      {R"({"a":1,"a":2,"b":"x"})", "duplicate field `a` at line 1 column 10"},
      {R"({"a":1})", "missing field `b` at line 1 column 7"},
      {R"(true)", "invalid type: boolean `true`, expected struct Pair at line 1 column 4"},
      {R"({"a":"1","b":"x"})", "invalid type: string \"1\", expected u64 at line 1 column 8"},
      {R"({"a":1,"b":"x"} 7)", "trailing characters at line 1 column 17"},
      {R"({"a":1,"b":"x")", "EOF while parsing an object at line 1 column 14"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(outcome(text), expected) << text;
  }
}

TEST(JsonRecord, OneFieldRecordsSaySingularElement) {
  constexpr std::array<std::string_view, 1> kNames{"a"};
  Reader reader("[]", NullWord::Null);
  // A one-field record's length text says "1 element", not "1 elements". The empty array fails at
  // column 2, past its ']'.
  auto read = read_record(reader, "struct One", kNames, [&](std::size_t) { return reader.skip_value(); });
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "invalid length 0, expected struct One with 1 element at line 1 column 2");
}

TEST(JsonRecord, LoopsVisitInOrderAndStopAtTheCallersFailure) {
  Reader reader(R"({"x":[1,2,3],"y":[4]})", NullWord::Null);
  std::vector<std::string> seen;
  // read_members passes each key to the callback, which must read that member's value. The inner
  // read_elements fails at 3, and that error ends both loops, so neither 3 nor key y is recorded.
  auto read = read_members(reader, "a map", [&](std::string key) -> std::expected<void, Error> {
    seen.push_back(key);
    return read_elements(reader, "a sequence", [&]() -> std::expected<void, Error> {
      auto n = reader.read_u64();
      if (!n) return std::unexpected(n.error());
      if (*n == 3) return std::unexpected(reader.error("three"));
      seen.push_back(std::to_string(*n));
      return {};
    });
  });
  ASSERT_FALSE(read.has_value());
  // Column 11 is just past the 3, because `{"x":[1,2,3` is eleven bytes long.
  EXPECT_EQ(read.error().text(), "three at line 1 column 11");
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "1", "2"}));

  Reader wrong("[1]", NullWord::Null);
  auto members = read_members(wrong, "a map", [](std::string) -> std::expected<void, Error> { return {}; });
  ASSERT_FALSE(members.has_value());
  // The wrong container type is reported at column 0, where the reader stood when read_members was
  // called.
  EXPECT_EQ(members.error().text(), "invalid type: sequence, expected a map at line 1 column 0");
}

}  // namespace
}  // namespace corvel::json
