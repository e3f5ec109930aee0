/*
 * Tests the JSON text form of a pre-tokenized string: writing it, reading it back, the lenient
 * forms the reader accepts and the exact error messages for bad input. A token's fields go in the
 * order offset_from, offset_to, position, text, position_length. That is both the key order the
 * writer uses and the element order of the positional array form.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sarvik/tokenizer/pre_tokenized.hpp"

namespace sarvik {
namespace {

// Returns "<ok>" when the text parses, so a case that should fail shows up as a mismatch against
// its expected message.
std::string read_error(std::string_view text) {
  const auto value = pre_tokenized_from_json_text(text);
  return value ? std::string("<ok>") : value.error().text();
}

TEST(PreTokenizedJson, WrittenFormAndRoundTrip) {
  // The token "hi" covers bytes 0 to 2 of "Hi there" at position 0, and "there" covers bytes 3 to
  // 8 at position 1.
  const PreTokenizedString value{"Hi there", {{0, 2, 0, "hi", 1}, {3, 8, 1, "there", 1}}};
  const std::string text = pre_tokenized_to_json_text(value);
  EXPECT_EQ(text,
            R"({"text":"Hi there","tokens":[{"offset_from":0,"offset_to":2,"position":0,"text":"hi","position_length":1},)"
            R"({"offset_from":3,"offset_to":8,"position":1,"text":"there","position_length":1}]})");
  EXPECT_EQ(pre_tokenized_from_json_text(text), value);
}

TEST(PreTokenizedJson, LenientForms) {
  // Keys in any order, unknown keys ignored, arrays by position.
  const auto value = pre_tokenized_from_json_text(
      R"({"x":{"y":[1]},"tokens":[{"text":"a","position_length":2,"position":5,"offset_to":1,"offset_from":0,"z":null},)"
      R"([1,2,3,"b",1]],"text":"a b"})");
  ASSERT_TRUE(value.has_value()) << value.error().text();
  // The positional token [1,2,3,"b",1] reads as offset_from 1, offset_to 2, position 3, text "b",
  // position_length 1.
  EXPECT_EQ(*value, (PreTokenizedString{"a b", {{0, 1, 5, "a", 2}, {1, 2, 3, "b", 1}}}));
  // The whole value can also be a two-element array holding the text and the tokens.
  EXPECT_EQ(pre_tokenized_from_json_text(R"(["t", []])"), (PreTokenizedString{"t", {}}));
}

TEST(PreTokenizedJson, ReadErrors) {
  const std::string token = R"("offset_from":0,"offset_to":1,"position":0,"text":"a")";
  // Each message ends with the place where reading stopped. For {"text":"a"}, column 12 is the
  // closing brace, where the missing tokens field is noticed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"text":"a","tokens":[{)" + token + "}]}", "missing field `position_length` at line 1 column 77"},
      {R"({"text":"a","tokens":[{"offset_from":0,"offset_from":1}]})",
       "duplicate field `offset_from` at line 1 column 52"},
      {R"({"text":"a","tokens":[{"offset_from":"0"}]})",
       "invalid type: string \"0\", expected u64 at line 1 column 40"},
      {R"({"text":"a","tokens":[[0,1,0]]})", "invalid length 3, expected struct Token with 5 elements at line 1 column 29"},
      {R"({"text":"a","tokens":[5]})", "invalid type: integer `5`, expected struct Token at line 1 column 23"},
      {R"({"text":"a"})", "missing field `tokens` at line 1 column 12"},
      {R"({"tokens":[]})", "missing field `text` at line 1 column 13"},
      {R"({"text":"a","text":"b","tokens":[]})", "duplicate field `text` at line 1 column 18"},
      {R"({"text":"a","tokens":{}})", "invalid type: map, expected a sequence at line 1 column 21"},
      {"[\"a\"]", "invalid length 1, expected struct PreTokenizedString with 2 elements at line 1 column 5"},
      {"true", "invalid type: boolean `true`, expected struct PreTokenizedString at line 1 column 4"},
  };
  for (const auto& [text, expected] : cases) {
    // The input text is printed whenever a message differs.
    EXPECT_EQ(read_error(text), expected) << text;
  }
}

}  // namespace
}  // namespace sarvik
