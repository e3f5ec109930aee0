/*
 * Tests reading and writing schema field-option records as JSON, and merging text and fast-field
 * options with the | operator. Small helpers parse JSON text into JsonContent, reduce a reader
 * result to its error text, and write values in compact form, so expectations are exact strings.
 * The tests pin key order, round trips, defaults for absent keys, the positional array form with
 * its length errors, and the exact error message for each failing input.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sarvik/schema/field_options_json.hpp"

namespace sarvik {
namespace {

// Null is read as NullWord::Null. On a parse error the test is marked failed and a default
// JsonContent is returned, so the remaining checks still run.
JsonContent content(std::string_view text) {
  corvel::json::Reader reader(text, corvel::json::NullWord::Null);
  auto value = read_content(reader);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : JsonContent{};
}

template <class T>
std::string message(const std::expected<T, corvel::json::Error>& result) {
  // Success becomes "<ok>", so an error expectation compares plain strings, and an unexpected
  // success shows up in the failure diff instead of throwing.
  return result ? std::string("<ok>") : result.error().text();
}

template <class T>
std::string written(const T& value) {
  // The compact writer emits no whitespace, so the expected strings fix both key order and key
  // presence exactly.
  return corvel::json::write_compact(to_json(value));
}

TEST(TextOptions, CombinedSets) {
  // Indexing (positions, fieldnorms, "default" tokenizer) comes from FULL_TEXT and stored comes
  // from STORE_VALUE. Fast stays a plain disabled flag and coerce stays false.
  const TextOptions both = FULL_TEXT | STORE_VALUE;
  ASSERT_TRUE(both.indexing.has_value());
  EXPECT_EQ(both.indexing->record, IndexRecordOption::WithFreqsAndPositions);
  EXPECT_TRUE(both.indexing->fieldnorms);
  EXPECT_EQ(both.indexing->tokenizer, "default");
  EXPECT_TRUE(both.stored);
  EXPECT_EQ(both.fast, FastFieldTextOptions::is_enabled(false));
  EXPECT_FALSE(both.coerce);
  // The record option WithFreqsAndPositions is written as "position". A plain disabled fast option
  // is written as the boolean false.
  EXPECT_EQ(written(both),
            R"({"indexing":{"record":"position","fieldnorms":true,"tokenizer":"default"},"stored":true,"fast":false})");
  // With no indexing the key is left out rather than written as null, and coerce false is left out
  // as well.
  EXPECT_EQ(written(STORE_VALUE), R"({"stored":true,"fast":false})");
  // The pretty form uses two-space indentation, ": " after keys, and puts the closing brace on its
  // own line.
  EXPECT_EQ(corvel::json::write_pretty(to_json(both)),
            "{\n  \"indexing\": {\n    \"record\": \"position\",\n    \"fieldnorms\": true,\n"
            "    \"tokenizer\": \"default\"\n  },\n  \"stored\": true,\n  \"fast\": false\n}");
  // Indexing comes from the right side when the left has none.
  EXPECT_EQ((STORE_VALUE | FULL_TEXT).indexing, FULL_TEXT.indexing);
}

// A tokenizer-named option beats a plain flag on either side, so yes | named_b gives named_b.
// Between two named options the left one is kept. Among plain flags, yes | no gives yes and no |
// no gives no.
TEST(FastFieldTextOptions, Combination) {
  const auto named_a = FastFieldTextOptions::enabled_with_tokenizer("a");
  const auto named_b = FastFieldTextOptions::enabled_with_tokenizer("b");
  const auto yes = FastFieldTextOptions::is_enabled(true);
  const auto no = FastFieldTextOptions::is_enabled(false);
  EXPECT_EQ(named_a | named_b, named_a);
  EXPECT_EQ(no | named_b, named_b);
  EXPECT_EQ(yes | named_b, named_b);
  EXPECT_EQ(named_a | yes, named_a);
  EXPECT_EQ(yes | no, yes);
  EXPECT_EQ(no | no, no);
  // Only a named option reports a tokenizer; a plain enabled flag is fast but has no tokenizer
  // name.
  EXPECT_TRUE(named_a.is_fast());
  EXPECT_FALSE(no.is_fast());
  EXPECT_EQ(named_a.tokenizer_name(), "a");
  EXPECT_EQ(yes.tokenizer_name(), std::nullopt);
}

// Each type has its own written key order. Numeric, date and bytes options write indexed,
// fieldnorms, fast, stored. Numeric adds coerce only when it is true. Date appends the precision
// in lower case. IpAddr writes fast and stored first.
TEST(FieldOptionsJson, WrittenForms) {
  EXPECT_EQ(written(NumericOptions{true, true, false, true, false}),
            R"({"indexed":true,"fieldnorms":true,"fast":false,"stored":true})");
  EXPECT_EQ(written(NumericOptions{false, false, true, false, true}),
            R"({"indexed":false,"fieldnorms":false,"fast":true,"stored":false,"coerce":true})");
  EXPECT_EQ(written(DateOptions{true, false, true, false, common::DateTimePrecision::Microseconds}),
            R"({"indexed":true,"fieldnorms":false,"fast":true,"stored":false,"precision":"microseconds"})");
  EXPECT_EQ(written(FacetOptions{true}), R"({"stored":true})");
  EXPECT_EQ(written(BytesOptions{true, false, true, false}),
            R"({"indexed":true,"fieldnorms":false,"fast":true,"stored":false})");
  // Unlike TextOptions, JsonObjectOptions writes an absent indexing as an explicit null. A
  // tokenizer-named fast option is written as {"with_tokenizer": name}.
  EXPECT_EQ(written(JsonObjectOptions{}), R"({"stored":false,"indexing":null,"fast":false,"expand_dots_enabled":false})");
  EXPECT_EQ(written(JsonObjectOptions{true, TextFieldIndexing{IndexRecordOption::WithFreqs, false, "raw"},
                                      FastFieldTextOptions::enabled_with_tokenizer("lc"), true}),
            R"({"stored":true,"indexing":{"record":"freq","fieldnorms":false,"tokenizer":"raw"},)"
            R"("fast":{"with_tokenizer":"lc"},"expand_dots_enabled":true})");
  EXPECT_EQ(written(IpAddrOptions{true, false, true, false}),
            R"({"fast":true,"stored":false,"indexed":true,"fieldnorms":false})");
  // TextOptions drops the indexing key when it is absent but writes coerce because it is true.
  EXPECT_EQ(written(TextOptions{std::nullopt, false, FastFieldTextOptions::enabled_with_tokenizer("raw"), true}),
            R"({"stored":false,"fast":{"with_tokenizer":"raw"},"coerce":true})");
}

// Writes the value compactly, parses the text back, runs the given reader, and compares with the
// original. A read failure prints the error text via message.
TEST(FieldOptionsJson, RoundTrips) {
  const auto back = [](const auto& value, auto reader) {
    const auto read = reader(content(corvel::json::write_compact(to_json(value))));
    EXPECT_TRUE(read.has_value()) << message(read);
    return read ? *read == value : false;
  };
  // Covers a merged set, a non-default record option, a named fast tokenizer with coerce, every
  // boolean pattern that matters, and nanosecond precision.
  EXPECT_TRUE(back(FULL_TEXT | STORE_VALUE, read_text_options));
  EXPECT_TRUE(back(TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "x"}, false,
                               FastFieldTextOptions::enabled_with_tokenizer("y"), true},
                   read_text_options));
  EXPECT_TRUE(back(NumericOptions{true, false, true, false, false}, read_numeric_options));
  EXPECT_TRUE(back(NumericOptions{false, true, false, true, true}, read_numeric_options));
  EXPECT_TRUE(back(DateOptions{true, true, false, true, common::DateTimePrecision::Nanoseconds}, read_date_options));
  EXPECT_TRUE(back(FacetOptions{true}, read_facet_options));
  EXPECT_TRUE(back(BytesOptions{false, true, true, false}, read_bytes_options));
  EXPECT_TRUE(back(JsonObjectOptions{}, read_json_object_options));
  EXPECT_TRUE(back(JsonObjectOptions{true, TextFieldIndexing{}, FastFieldTextOptions::is_enabled(true), true},
                   read_json_object_options));
  EXPECT_TRUE(back(IpAddrOptions{false, true, false, true}, read_ip_addr_options));
}

// TextOptions and TextFieldIndexing accept an empty object and take their defaults. A null
// indexing counts as absent, and unknown keys are skipped however deeply their values nest.
TEST(FieldOptionsJson, DefaultsOfAbsentKeys) {
  EXPECT_EQ(read_text_options(content("{}")), TextOptions{});
  EXPECT_EQ(read_text_field_indexing(content("{}")), TextFieldIndexing{});
  EXPECT_EQ(read_text_options(content(R"({"indexing":null,"extra":[1,{"x":2}]})")), TextOptions{});
  // An absent fieldnorms takes the value of indexed, so {"indexed":true} gives fieldnorms true.
  // Null with indexed false gives false, and an explicit true is kept even when indexed is false.
  // Absent fast and coerce default to false.
  EXPECT_EQ(read_numeric_options(content(R"({"indexed":true,"stored":false})")),
            (NumericOptions{true, true, false, false, false}));
  EXPECT_EQ(read_numeric_options(content(R"({"indexed":false,"fieldnorms":null,"stored":true})")),
            (NumericOptions{false, false, false, true, false}));
  EXPECT_EQ(read_numeric_options(content(R"({"indexed":false,"fieldnorms":true,"stored":true})")),
            (NumericOptions{false, true, false, true, false}));
  // For bytes options fieldnorms likewise follows indexed when absent, here giving true.
  EXPECT_EQ(read_bytes_options(content(R"({"indexed":true,"fast":false,"stored":false})")),
            (BytesOptions{true, true, false, false}));
  // For dates fieldnorms must be given, absent fast is false, and absent precision defaults to
  // Seconds.
  EXPECT_EQ(read_date_options(content(R"({"indexed":true,"fieldnorms":false,"stored":true})")),
            (DateOptions{true, false, false, true, common::DateTimePrecision::Seconds}));
  // Only stored and fast are needed here: indexing stays absent and expand_dots_enabled defaults
  // to false.
  const auto json = read_json_object_options(content(R"({"stored":true,"fast":true})"));
  ASSERT_TRUE(json.has_value());
  EXPECT_FALSE(json->indexing.has_value());
  EXPECT_FALSE(json->expand_dots_enabled);
  // Named values also come as one-key objects.
  EXPECT_EQ(read_text_field_indexing(content(R"({"record":{"freq":null}})"))->record, IndexRecordOption::WithFreqs);
  // The one-key object may hold an empty object as well as null, as milliseconds shows here.
  EXPECT_EQ(read_date_options(content(R"({"indexed":true,"fieldnorms":false,"stored":true,"precision":{"milliseconds":{}}})"))
                ->precision,
            common::DateTimePrecision::Milliseconds);
}

// Arrays fill fields in declared order. For NumericOptions, [true, null, true, false] gives
// indexed true, fieldnorms true (null follows indexed), fast true and stored false, with the
// missing trailing coerce left false.
TEST(FieldOptionsJson, PositionalForm) {
  EXPECT_EQ(read_numeric_options(content("[true, null, true, false]")), (NumericOptions{true, true, true, false, false}));
  EXPECT_EQ(read_facet_options(content("[true]")), FacetOptions{true});
  // An empty array is accepted for TextOptions and yields its defaults. A date array of four
  // leaves precision at Seconds.
  EXPECT_EQ(read_text_options(content("[]")), TextOptions{});
  EXPECT_EQ(read_date_options(content(R"([true,true,false,true])"))->precision, common::DateTimePrecision::Seconds);
  const auto fails = [](const auto& result) { return message(result); };
  // Short arrays report "expected struct ... with N elements", and "element" is singular when N is
  // 1. The numeric and bytes messages name NumericOptionsDeser and BytesOptionsDeser rather than
  // the public type.
  EXPECT_EQ(fails(read_numeric_options(content("[true]"))),
            "invalid length 3, expected struct NumericOptionsDeser with 5 elements");
  EXPECT_EQ(fails(read_date_options(content("[true]"))), "invalid length 1, expected struct DateOptions with 5 elements");
  EXPECT_EQ(fails(read_facet_options(content("[]"))), "invalid length 0, expected struct FacetOptions with 1 element");
  EXPECT_EQ(fails(read_bytes_options(content("[true, null]"))),
            "invalid length 2, expected struct BytesOptionsDeser with 4 elements");
  EXPECT_EQ(fails(read_json_object_options(content("[true]"))),
            "invalid length 1, expected struct JsonObjectOptions with 4 elements");
  EXPECT_EQ(fails(read_ip_addr_options(content("[true,true,true]"))),
            "invalid length 3, expected struct IpAddrOptions with 4 elements");
  // Overlong arrays get a different message, "expected N elements in sequence", which counts the
  // allowed elements.
  EXPECT_EQ(fails(read_facet_options(content("[true,false]"))), "invalid length 2, expected 1 element in sequence");
  EXPECT_EQ(fails(read_ip_addr_options(content("[true,true,true,true,true]"))),
            "invalid length 5, expected 4 elements in sequence");
}

// Pins the exact wording of every reader failure, gathered as (actual, expected) pairs and checked
// in one loop.
TEST(FieldOptionsJson, ErrorMessages) {
  // Required keys differ by type. Numeric needs indexed and stored; date also needs fieldnorms;
  // bytes needs fast; facet needs stored; JSON object needs stored and fast; IpAddr needs all
  // four. Boolean keys such as stored reject null, even though fieldnorms accepts it. An index
  // record value must be a string, or a map with exactly one key whose value is unit. Every
  // failure of the fast option, including a bare string, an array or a repeated with_tokenizer,
  // gives one fixed message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // missing required keys, first in declared order
      {message(read_numeric_options(content(R"({"stored":true})"))), "missing field `indexed`"},
      {message(read_numeric_options(content(R"({"indexed":true})"))), "missing field `stored`"},
      {message(read_date_options(content(R"({"indexed":true,"stored":true})"))), "missing field `fieldnorms`"},
      {message(read_facet_options(content("{}"))), "missing field `stored`"},
      {message(read_bytes_options(content(R"({"indexed":true,"stored":true})"))), "missing field `fast`"},
      {message(read_json_object_options(content(R"({"stored":true})"))), "missing field `fast`"},
      {message(read_json_object_options(content(R"({"fast":true})"))), "missing field `stored`"},
      {message(read_ip_addr_options(content(R"({"indexed":true,"fieldnorms":true})"))), "missing field `fast`"},
      {message(read_ip_addr_options(content(R"({"fast":true,"indexed":true,"fieldnorms":true})"))),
       "missing field `stored`"},
      {message(read_ip_addr_options(content(R"({"fast":true,"stored":true,"fieldnorms":true})"))),
       "missing field `indexed`"},
      {message(read_ip_addr_options(content(R"({"fast":true,"stored":true,"indexed":true})"))),
       "missing field `fieldnorms`"},
      // repeated keys
      {message(read_facet_options(content(R"({"stored":true,"stored":false})"))), "duplicate field `stored`"},
      {message(read_text_options(content(R"({"fast":true,"fast":true})"))), "duplicate field `fast`"},
      // wrong value types
      {message(read_facet_options(content(R"({"stored":1})"))), "invalid type: integer `1`, expected a boolean"},
      {message(read_facet_options(content(R"({"stored":null})"))), "invalid type: null, expected a boolean"},
      {message(read_numeric_options(content(R"({"indexed":true,"stored":true,"fieldnorms":"no"})"))),
       "invalid type: string \"no\", expected a boolean"},
      {message(read_text_options(content(R"({"indexing":5})"))),
       "invalid type: integer `5`, expected struct TextFieldIndexing"},
      {message(read_text_field_indexing(content(R"({"tokenizer":false})"))),
       "invalid type: boolean `false`, expected a string"},
      // records given as neither object nor array
      {message(read_text_options(content("true"))), "invalid type: boolean `true`, expected struct TextOptions"},
      {message(read_text_field_indexing(content("\"x\""))),
       "invalid type: string \"x\", expected struct TextFieldIndexing"},
      {message(read_numeric_options(content("1.5"))),
       "invalid type: floating point `1.5`, expected struct NumericOptionsDeser"},
      {message(read_date_options(content("null"))), "invalid type: null, expected struct DateOptions"},
      {message(read_facet_options(content("3"))), "invalid type: integer `3`, expected struct FacetOptions"},
      {message(read_bytes_options(content("\"b\""))), "invalid type: string \"b\", expected struct BytesOptionsDeser"},
      {message(read_json_object_options(content("false"))),
       "invalid type: boolean `false`, expected struct JsonObjectOptions"},
      {message(read_ip_addr_options(content("-1"))), "invalid type: integer `-1`, expected struct IpAddrOptions"},
      // named values
      {message(read_text_field_indexing(content(R"({"record":"positions"})"))),
       "unknown variant `positions`, expected one of `basic`, `freq`, `position`"},
      {message(read_date_options(content(R"({"indexed":true,"fieldnorms":true,"stored":true,"precision":"hours"})"))),
       "unknown variant `hours`, expected one of `seconds`, `milliseconds`, `microseconds`, `nanoseconds`"},
      {message(read_index_record_option(content("{}"))), "invalid value: map, expected map with a single key"},
      {message(read_index_record_option(content(R"({"basic":null,"freq":null})"))),
       "invalid value: map, expected map with a single key"},
      {message(read_index_record_option(content(R"({"basic":1})"))), "invalid type: integer `1`, expected unit"},
      {message(read_index_record_option(content("[\"basic\"]"))), "invalid type: sequence, expected string or map"},
      {message(read_index_record_option(content("7"))), "invalid type: integer `7`, expected string or map"},
      // the fast option's one message
      {message(read_fast_field_text_options(content("null"))),
       "data did not match any variant of untagged enum FastFieldTextOptions"},
      {message(read_fast_field_text_options(content(R"({"with_tokenizer":3})"))),
       "data did not match any variant of untagged enum FastFieldTextOptions"},
      {message(read_fast_field_text_options(content(R"({"other":"x"})"))),
       "data did not match any variant of untagged enum FastFieldTextOptions"},
      {message(read_fast_field_text_options(content(R"({"with_tokenizer":"a","with_tokenizer":"b"})"))),
       "data did not match any variant of untagged enum FastFieldTextOptions"},
      {message(read_fast_field_text_options(content(R"(["raw"])"))),
       "data did not match any variant of untagged enum FastFieldTextOptions"},
      {message(read_fast_field_text_options(content(R"("raw")"))),
       "data did not match any variant of untagged enum FastFieldTextOptions"},
  };
  // Comparing each pair on its own makes a mismatch print both strings.
  for (const auto& [actual, expected] : cases) {
    EXPECT_EQ(actual, expected);
  }
  // Other keys of a fast-option object are ignored.
  EXPECT_EQ(read_fast_field_text_options(content(R"({"x":1,"with_tokenizer":"raw"})")),
            FastFieldTextOptions::enabled_with_tokenizer("raw"));
}

}  // namespace
}  // namespace sarvik
