/*
 * Tests the JSON module. It covers parse failures with their messages and line and column
 * positions, number and string forms, the compact and pretty writers, double formatting, the kind
 * texts used in type errors, and the UTF-8 checks. read_request builds a typed four-field reader
 * on Reader. It reads fields by key from an object or by position from an array, and it skips
 * unknown members. The final test runs both parse and read_request over every prefix and every
 * single-byte change of one document. It requires any failure to carry a position inside that
 * text.
 */
#include "corvel/json.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvel::json {
namespace {

// One failing input together with the exact error text it must produce, including the position
// suffix.
struct ErrorCase {
  std::string input;
  std::string expected;  // message with position
};

// A value-parameterized fixture. Each INSTANTIATE_TEST_SUITE_P below supplies its own list of
// cases.
class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, MessageAndPosition) {
  const auto& c = GetParam();
  auto result = parse(c.input);
  // The streamed text is evaluated only when the assertion fails, that is, when parse unexpectedly
  // succeeded, so *result is a value there.
  ASSERT_FALSE(result.has_value()) << write_compact(*result);
  EXPECT_EQ(result.error().text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseErrors,
    ::testing::Values(
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"   ", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"x", "expected value at line 1 column 1"},
        ErrorCase{"  }", "expected value at line 1 column 3"},
        ErrorCase{"nul", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"nulx", "expected ident at line 1 column 4"},
        ErrorCase{"trux", "expected ident at line 1 column 4"},
        ErrorCase{"[1,]", "trailing comma at line 1 column 4"},
        ErrorCase{"[,1]", "expected value at line 1 column 2"},
        ErrorCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        ErrorCase{"[", "EOF while parsing a list at line 1 column 1"},
        ErrorCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"[1", "EOF while parsing a list at line 1 column 2"},
        ErrorCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        ErrorCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        ErrorCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        ErrorCase{"{1:2}", "key must be a string at line 1 column 2"},
        ErrorCase{"{,}", "key must be a string at line 1 column 2"},
        ErrorCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        ErrorCase{"{", "EOF while parsing an object at line 1 column 1"},
        ErrorCase{"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        ErrorCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        ErrorCase{"[1] x", "trailing characters at line 1 column 5"},
        ErrorCase{"{}\n x", "trailing characters at line 2 column 2"},
        ErrorCase{"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
        ErrorCase{"[\r\n1\r\n,,]", "expected value at line 3 column 2"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, ParseErrors,
    ::testing::Values(
        ErrorCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        ErrorCase{"\"a\\", "EOF while parsing a string at line 1 column 3"},
        ErrorCase{"\"a\\x\"", "invalid escape at line 1 column 4"},
        ErrorCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        ErrorCase{"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        ErrorCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        ErrorCase{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        ErrorCase{"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        ErrorCase{"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
        ErrorCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        ErrorCase{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        ErrorCase{"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        ErrorCase{"[\"\xff\"]", "invalid unicode code point at line 1 column 4"},
        ErrorCase{"{\"\xc3\":1}", "invalid unicode code point at line 1 column 4"}));

// "01" fails after its second digit, and "1x" is a complete number followed by trailing text.
// Out-of-range numbers are reported at the end of the number: "1e400" fails at column 5, and
// "-1.8e308" fails at column 8.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseErrors,
    ::testing::Values(
        ErrorCase{"01", "invalid number at line 1 column 2"},
        ErrorCase{"-", "EOF while parsing a value at line 1 column 1"},
        ErrorCase{"-x", "invalid number at line 1 column 2"},
        ErrorCase{"1.", "EOF while parsing a value at line 1 column 2"},
        ErrorCase{"1.x", "invalid number at line 1 column 3"},
        ErrorCase{"1e", "EOF while parsing a value at line 1 column 2"},
        ErrorCase{"1e+", "EOF while parsing a value at line 1 column 3"},
        ErrorCase{"1ex", "invalid number at line 1 column 3"},
        ErrorCase{"1x", "trailing characters at line 1 column 2"},
        ErrorCase{"1e400", "number out of range at line 1 column 5"},
        ErrorCase{"-1.8e308", "number out of range at line 1 column 8"},
        // The exponent overflows 32 bits at its tenth digit.
        ErrorCase{"1e99999999999", "number out of range at line 1 column 12"},
        ErrorCase{"[1e400]", "number out of range at line 1 column 6"}));

// levels '[' bytes followed by as many ']' bytes, which is one nested array per level.
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// 127 levels are accepted. The 128th '[' fails at column 128, right after it is read. Each
// "{\"a\":" is five bytes, so the 128th '{' ends at byte 127*5+1.
TEST(Parse, DepthLimitIs127Levels) {
  EXPECT_TRUE(parse(nested(127)).has_value());
  auto deep = parse(nested(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 128");

  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  auto deep_objects = parse(objects);
  ASSERT_FALSE(deep_objects.has_value());
  EXPECT_EQ(deep_objects.error().text(), "recursion limit exceeded at line 1 column " + std::to_string(127 * 5 + 1));
}

// Nonnegative integers up to 2^64-1 stay unsigned, and 2^64 becomes a double. Negative integers
// down to INT64_MIN stay signed, and anything below becomes a double. -0, a fraction or an
// exponent (1E2, 1.0) gives a double. 1e-400 underflows to zero with its sign kept instead of
// failing like 1e400. 0e99999999999 is accepted as zero, unlike 1e99999999999.
TEST(Parse, NumberForms) {
  auto v = parse("[0, 7, 18446744073709551615, 18446744073709551616, -5, -9223372036854775808,"
                 " -9223372036854775809, -0, 2.5, 1E2, 1e-400, -1e-400, 0e99999999999, 1.0]");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  const Value& a = *v;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_EQ(a[2].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(a[3].is_number_float());
  EXPECT_EQ(a[3].get<double>(), 18446744073709551616.0);
  EXPECT_TRUE(a[4].is_number_integer() && !a[4].is_number_unsigned());
  EXPECT_EQ(a[4].get<std::int64_t>(), -5);
  EXPECT_EQ(a[5].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(a[6].is_number_float());
  EXPECT_TRUE(a[7].is_number_float());
  EXPECT_TRUE(std::signbit(a[7].get<double>()));
  EXPECT_TRUE(a[8].is_number_float());
  EXPECT_EQ(a[9].get<double>(), 100.0);
  EXPECT_EQ(a[10].get<double>(), 0.0);
  EXPECT_TRUE(std::signbit(a[11].get<double>()));
  EXPECT_EQ(a[12].get<double>(), 0.0);
  EXPECT_TRUE(a[13].is_number_float());
  // The writer gives every double a ".0" or an exponent, so 1.0 and 100.0 stay distinguishable
  // from integers. The values beyond the integer ranges are written in shortest exponent form.
  EXPECT_EQ(write_compact(a),
            "[0,7,18446744073709551615,1.8446744073709552e19,-5,-9223372036854775808,"
            "-9.223372036854776e18,-0.0,2.5,100.0,0.0,-0.0,0.0,1.0]");
}

// The repeated key "b" keeps its last value. The surrogate-pair escape becomes one four-byte UTF-8
// character, and \/ becomes '/', which the writer leaves unescaped. The writer also emits keys in
// sorted order.
TEST(Parse, StringsAndRepeatedKeys) {
  auto v = parse(" {\"b\":1, \"a\":\"x\\u00e9\\ud83d\\ude00\\/\\\"\", \"b\":[true,false,null]} \r\n\t");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ((*v)["a"].get<std::string>(), "x\xc3\xa9\xf0\x9f\x98\x80/\"");
  EXPECT_EQ(write_compact(*v), "{\"a\":\"x\xc3\xa9\xf0\x9f\x98\x80/\\\"\",\"b\":[true,false,null]}");
  // An escaped key is compared after unescaping.
  auto escaped = parse("{\"\\u0069d\":1}");
  ASSERT_TRUE(escaped.has_value());
  EXPECT_TRUE(escaped->contains("id"));
}

// Value orders its keys, so b,a,d is written a,b,d. Pretty output indents two spaces per level and
// puts ": " after keys. Empty containers stay "[]" and "{}", and a scalar at the top level is
// written as in compact form.
TEST(Write, CompactAndPretty) {
  auto v = parse("{\"b\":[1,{\"c\":null}],\"a\":[],\"d\":{}}");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(write_compact(*v), "{\"a\":[],\"b\":[1,{\"c\":null}],\"d\":{}}");
  EXPECT_EQ(write_pretty(*v),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": null\n"
            "    }\n"
            "  ],\n"
            "  \"d\": {}\n"
            "}");
  EXPECT_EQ(write_pretty(Value("x")), "\"x\"");
  EXPECT_EQ(write_pretty(Value::array()), "[]");
}

// Unlike Value, OrderedValue writes members in the order they were first assigned.
TEST(Write, OrderedValueKeepsDeclaredOrder) {
  OrderedValue v = OrderedValue::object();
  v["name"] = "path";
  v["type"] = "text";
  v["options"] = OrderedValue::object();
  v["options"]["stored"] = true;
  v["options"]["indexing"] = nullptr;
  EXPECT_EQ(write_compact(v), "{\"name\":\"path\",\"type\":\"text\",\"options\":{\"stored\":true,\"indexing\":null}}");
  EXPECT_EQ(write_pretty(v),
            "{\n  \"name\": \"path\",\n  \"type\": \"text\",\n  \"options\": {\n    \"stored\": true,\n"
            "    \"indexing\": null\n  }\n}");
}

TEST(Write, StringEscapes) {
  EXPECT_EQ(write_string("a\"\\/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9"),
            "\"a\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\"");
  EXPECT_EQ(write_string(std::string("\0", 1)), "\"\\u0000\"");
  // Invalid UTF-8 is written as U+FFFD, one per maximal ill-formed subpart.
  EXPECT_EQ(write_string("a\xff" "b\xe2\x82"), "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\"");
  // Object keys go through the same replacement as string values.
  EXPECT_EQ(write_compact(Value{{"k\x80", 1}}), "{\"k\xef\xbf\xbd\":1}");
}

// The plain run mixes two-, three- and four-byte characters. A scan that skips unescaped runs must
// stop exactly at each escape, including the first and last bytes.
TEST(Write, StringEscapesInLongText) {
  // Escapes between long runs of plain bytes, and at both ends.
  const std::string plain = "plain text \xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x99\x82 /";
  const std::string text = "\"" + plain + "\\" + plain + "\n\x01" + plain + "\t";
  EXPECT_EQ(write_string(text), "\"\\\"" + plain + "\\\\" + plain + "\\n\\u0001" + plain + "\\t\"");
  std::string appended = "prefix ";
  // append_string adds to an existing buffer exactly the text write_string returns.
  append_string(appended, text);
  EXPECT_EQ(appended, "prefix " + write_string(text));
  EXPECT_EQ(write_string(plain), "\"" + plain + "\"");
}

// Digits are the shortest that read back to the same double, as with 0.30000000000000004. The
// literal 9007199254740993.0 is already 2^53 as a double, so it is written ...992.0. The table
// shows fixed notation from 1e-5 through 1e15 and exponents outside that range, with no '+' and no
// leading zeros. NaN and infinity are written as null.
TEST(Write, Doubles) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1.0"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1234567890123456.7, "1234567890123456.8"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e20, "1e20"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {1e-5, "0.00001"},
      {1.234e-5, "0.00001234"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(write_double(value), text) << value;
    // For finite values, parsing the written text must give back an equal double. NaN and infinity
    // are skipped because they became null.
    if (std::isfinite(value)) {
      auto back = parse(text);
      ASSERT_TRUE(back.has_value()) << text;
      EXPECT_EQ(back->get<double>(), value) << text;
    }
  }
}

TEST(Kind, Texts) {
  EXPECT_EQ(kind_text(Value(nullptr), NullWord::UnitValue), "unit value");
  EXPECT_EQ(kind_text(Value(nullptr), NullWord::Null), "null");
  EXPECT_EQ(kind_text(Value(true), NullWord::Null), "boolean `true`");
  EXPECT_EQ(kind_text(Value(false), NullWord::Null), "boolean `false`");
  EXPECT_EQ(kind_text(Value(5u), NullWord::Null), "integer `5`");
  EXPECT_EQ(kind_text(Value(-5), NullWord::Null), "integer `-5`");
  EXPECT_EQ(kind_text(Value(2.5), NullWord::Null), "floating point `2.5`");
  EXPECT_EQ(kind_text(Value(10.0), NullWord::Null), "floating point `10.0`");
  EXPECT_EQ(kind_text(Value(-0.0), NullWord::Null), "floating point `-0.0`");
  EXPECT_EQ(kind_text(Value(1e20), NullWord::Null), "floating point `100000000000000000000.0`");
  EXPECT_EQ(kind_text(Value(1e-7), NullWord::Null), "floating point `0.0000001`");
  EXPECT_EQ(kind_text(Value("a\"b\\c\n\t\r"), NullWord::Null), "string \"a\\\"b\\\\c\\n\\t\\r\"");
  EXPECT_EQ(kind_text(Value(std::string("\0\x01\x7f\xc2\x85/\xc3\xa9", 8)), NullWord::Null),
            "string \"\\0\\u{1}\\u{7f}\\u{85}/\xc3\xa9\"");
  EXPECT_EQ(kind_text(Value::array(), NullWord::Null), "sequence");
  EXPECT_EQ(kind_text(Value::object(), NullWord::Null), "map");
  EXPECT_EQ(invalid_type(Value(7u), NullWord::Null, "a string").text(), "invalid type: integer `7`, expected a string");
  EXPECT_EQ(invalid_value(Value(-1), NullWord::Null, "usize").text(), "invalid value: integer `-1`, expected usize");
  EXPECT_EQ(missing_field("jsonrpc").text(), "missing field `jsonrpc`");
  EXPECT_EQ(duplicate_field("id").text(), "duplicate field `id`");
  EXPECT_EQ(invalid_length(2, "struct X with 4 elements").text(), "invalid length 2, expected struct X with 4 elements");
}

TEST(Utf8, ValidityAndLossyReplacement) {
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  // One U+FFFD per rejected piece. The cut-off four-byte sequence is a single piece. Each byte of
  // C0 AF and of ED A0 80 is its own piece, so they give two and three replacements.
  EXPECT_EQ(to_lossy_utf8("a\xf0\x9f\x98"), "a\xef\xbf\xbd");
  EXPECT_EQ(to_lossy_utf8("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(to_lossy_utf8("\xed\xa0\x80z"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz");
}

// A miniature typed request reader built on Reader, following the request
// rules of the filesystem server: object by key, array by position.
struct MiniRequest {
  // jsonrpc and method must be strings. id and params take any JSON value, and a missing one stays
  // null.
  std::string jsonrpc;
  Value id;
  std::string method;
  Value params;
};

// The expected-length text used for every array-form length failure.
constexpr std::string_view kLengthText = "struct JsonRpcRequest with 4 elements";

// The default NullWord::UnitValue makes a top-level null read as "unit value" in type errors.
std::expected<MiniRequest, Error> read_request(std::string_view text, NullWord word = NullWord::UnitValue) {
  Reader reader(text, word);
  MiniRequest out;
  // The byte peek returns picks the object or the array form. Anything else is reported as the
  // wrong type for the whole request.
  const auto first = reader.peek();
  if (first == '{') {
    if (auto r = reader.begin_object("struct JsonRpcRequest"); !r) return std::unexpected(r.error());
    // seen[i] records that kNames[i] has been read, so a second occurrence fails as a duplicate.
    // The index also picks the branch below, with 0 and 2 for the string fields.
    bool seen[4] = {false, false, false, false};
    static constexpr std::string_view kNames[4] = {"jsonrpc", "id", "method", "params"};
    for (;;) {
      auto key = reader.next_key();
      if (!key) return std::unexpected(key.error());
      // next_key gives an error, nullopt once the object has closed, or the next key.
      if (!*key) break;
      int index = -1;
      for (int i = 0; i < 4; ++i) {
        if (**key == kNames[i]) index = i;
      }
      if (index < 0) {
        if (auto r = reader.skip_value(); !r) return std::unexpected(r.error());
        continue;
      }
      // fail places the error after the key and any white space that follows: column 38, or column
      // 39 when a space comes before ':'.
      if (seen[index]) return std::unexpected(reader.fail(duplicate_field(kNames[index])));
      seen[index] = true;
      // The string fields use read_string, so a number or array there is a type error. The others
      // use read_value, whose depth is counted from the request object as level 1.
      if (index == 0 || index == 2) {
        auto s = reader.read_string();
        if (!s) return std::unexpected(s.error());
        (index == 0 ? out.jsonrpc : out.method) = std::move(*s);
      } else {
        auto v = reader.read_value();
        if (!v) return std::unexpected(v.error());
        (index == 1 ? out.id : out.params) = std::move(*v);
      }
    }
    // Checked only after the closing '}', so the position is the end of the object. jsonrpc is
    // checked first, so it is the one reported when both fields are missing.
    if (!seen[0]) return std::unexpected(reader.fail(missing_field("jsonrpc")));
    if (!seen[2]) return std::unexpected(reader.fail(missing_field("method")));
  } else if (first == '[') {
    if (auto r = reader.begin_array("struct JsonRpcRequest"); !r) return std::unexpected(r.error());
    std::size_t index = 0;
    for (; index < 4; ++index) {
      // next_element gives false once the array has closed, and true when another element follows.
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (index == 0 || index == 2) {
        auto s = reader.read_string();
        if (!s) return std::unexpected(s.error());
        (index == 0 ? out.jsonrpc : out.method) = std::move(*s);
      } else {
        auto v = reader.read_value();
        if (!v) return std::unexpected(v.error());
        (index == 1 ? out.id : out.params) = std::move(*v);
      }
    }
    // index is the count read before ']'. For ["2.0", 1] it is 2, reported at column 10, past the
    // ']'.
    if (index < 3) return std::unexpected(reader.fail(invalid_length(index, kLengthText)));
    // After four elements the loop stops without reaching ']', so end_array must close the array.
    // A fifth element then fails as trailing characters. With three elements, next_element has
    // already consumed the ']'.
    if (index == 4) {
      if (auto r = reader.end_array(); !r) return std::unexpected(r.error());
    }
  } else {
    // The reported value is read to describe it, so the position is its end. " null " fails at
    // column 5, and "-2.50" is shown as -2.5.
    return std::unexpected(reader.invalid_type("struct JsonRpcRequest"));
  }
  // finish accepts only white space after the request. "... x" fails at column 32.
  if (auto r = reader.finish(); !r) return std::unexpected(r.error());
  return out;
}

class RequestErrors : public ::testing::TestWithParam<ErrorCase> {};

// Each case must fail with exactly the given text, using the default NullWord::UnitValue.
TEST_P(RequestErrors, MessageAndPosition) {
  const auto& c = GetParam();
  auto result = read_request(c.input);
  ASSERT_FALSE(result.has_value()) << c.input;
  EXPECT_EQ(result.error().text(), c.expected);
}

// A valid request whose params is levels nested arrays. The object itself adds one more level.
std::string deep_params(std::size_t levels) {
  return "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":" + nested(levels) + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Reader, RequestErrors,
    ::testing::Values(
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"{\"jsonrpc\":2,\"method\":\"x\"}", "invalid type: integer `2`, expected a string at line 1 column 12"},
        ErrorCase{"{\"jsonrpc\":[1],\"method\":\"x\"}", "invalid type: sequence, expected a string at line 1 column 11"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"a\",\"method\":\"b\"}",
                  "duplicate field `method` at line 1 column 38"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"a\",\"method\" :\"b\"}",
                  "duplicate field `method` at line 1 column 39"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"a\",\"jsonrpc\"", "duplicate field `jsonrpc` at line 1 column 39"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"id\":1,\"id\"}", "duplicate field `id` at line 1 column 29"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"a\",\"id\" 1}", "expected `:` at line 1 column 36"},
        ErrorCase{"{\"jsonrpc\":\"2.0\"}", "missing field `method` at line 1 column 17"},
        ErrorCase{"{\"method\":\"x\"}", "missing field `jsonrpc` at line 1 column 14"},
        ErrorCase{"{\n  \"method\": \"x\"\n}", "missing field `jsonrpc` at line 3 column 1"},
        ErrorCase{"{\n  \"jsonrpc\": 2\n}", "invalid type: integer `2`, expected a string at line 2 column 14"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"m\",}", "trailing comma at line 1 column 31"},
        ErrorCase{"[\"2.0\", 1]", "invalid length 2, expected struct JsonRpcRequest with 4 elements at line 1 column 10"},
        ErrorCase{"[]", "invalid length 0, expected struct JsonRpcRequest with 4 elements at line 1 column 2"},
        ErrorCase{"[\"2.0\",1,\"m\",null,5]", "trailing characters at line 1 column 19"},
        ErrorCase{"[\"2.0\",1,\"m\",null,]", "trailing comma at line 1 column 19"},
        ErrorCase{"[\"2.0\",1,\"m\",null", "EOF while parsing a list at line 1 column 17"},
        ErrorCase{"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\"}]",
                  "invalid type: map, expected a string at line 1 column 1"},
        ErrorCase{"5", "invalid type: integer `5`, expected struct JsonRpcRequest at line 1 column 1"},
        ErrorCase{" null ", "invalid type: unit value, expected struct JsonRpcRequest at line 1 column 5"},
        ErrorCase{"\"a\\tb\"", "invalid type: string \"a\\tb\", expected struct JsonRpcRequest at line 1 column 6"},
        ErrorCase{"-2.50", "invalid type: floating point `-2.5`, expected struct JsonRpcRequest at line 1 column 5"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"m\"} x", "trailing characters at line 1 column 32"},
        // Members a record does not name are skipped with the skipping rules.
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"foo\":[1,]}", "expected value at line 1 column 40"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"foo\":{\"a\":1,}}", "key must be a string at line 1 column 44"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"foo\":\"\x01\"}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 37"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"foo\":-}", "invalid number at line 1 column 38"},
        ErrorCase{"{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"foo\":[1 2]}",
                  "expected `,` or `]` at line 1 column 40"},
        ErrorCase{deep_params(127), "recursion limit exceeded at line 1 column 166"}));

// Keys can come in any order. The unknown member "foo" is skipped even though it holds a lone
// surrogate escape, and trailing white space and a newline are accepted. params is a Value, so its
// keys come back sorted.
TEST(Reader, ReadsRequestForms) {
  auto object = read_request(" {\"id\":null,\"jsonrpc\":\"1.0\",\"foo\":[[[{\"x\":\"\\ud800\"}]]],\"method\":\"tools/list\","
                             "\"params\":{\"b\":1,\"a\":2}} \n");
  ASSERT_TRUE(object.has_value()) << object.error().text();
  EXPECT_EQ(object->jsonrpc, "1.0");
  EXPECT_TRUE(object->id.is_null());
  EXPECT_EQ(object->method, "tools/list");
  EXPECT_EQ(write_compact(object->params), "{\"a\":2,\"b\":1}");

  // Three elements leave params null, and the id 1 is read as an unsigned integer.
  auto array = read_request("[\"2.0\", 1, \"tools/list\"]");
  ASSERT_TRUE(array.has_value()) << array.error().text();
  EXPECT_EQ(array->id, Value(1u));
  EXPECT_TRUE(array->params.is_null());

  auto four = read_request("[\"2.0\", 1, \"m\", {\"k\":[]}]");
  ASSERT_TRUE(four.has_value()) << four.error().text();
  EXPECT_EQ(write_compact(four->params), "{\"k\":[]}");

  // The record's object is level 1: params may hold 126 more levels.
  EXPECT_TRUE(read_request(deep_params(126)).has_value());
  // Skipped members have no depth limit.
  EXPECT_TRUE(read_request("{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"foo\":" + nested(300) + "}").has_value());
}

// read_u64 takes the expected type's name and an upper limit. A negative integer, or one above the
// limit, is an invalid value. A double, string, null or map is an invalid type. Scalars are placed
// at their end, for example -1 at column 11.
TEST(Reader, TypedReads) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"{\"limit\":-1}", "invalid value: integer `-1`, expected usize at line 1 column 11"},
      {"{\"limit\":2.5}", "invalid type: floating point `2.5`, expected usize at line 1 column 12"},
      {"{\"limit\":\"5\"}", "invalid type: string \"5\", expected usize at line 1 column 12"},
      {"{\"limit\":null}", "invalid type: null, expected usize at line 1 column 13"},
      {"{\"limit\":{}}", "invalid type: map, expected usize at line 1 column 9"},
      {"{\"limit\":5000000000}", "invalid value: integer `5000000000`, expected u32 at line 1 column 19"},
      {"{\"limit\":tru}", "expected ident at line 1 column 13"},
  };
  for (const auto& c : cases) {
    Reader reader(c.text, NullWord::Null);
    ASSERT_TRUE(reader.begin_object("struct Args").has_value());
    auto key = reader.next_key();
    ASSERT_TRUE(key.has_value() && key->has_value());
    // Only the case whose expected text names u32 gets the 32-bit limit, so 5000000000 exceeds it.
    const std::uint64_t max = c.expected.find("u32") != std::string::npos ? UINT32_MAX : UINT64_MAX;
    auto value = reader.read_u64(max == UINT32_MAX ? "u32" : "usize", max);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().text(), c.expected);
  }

  // peek shows the next value's first byte, 'f', without consuming it, so read_bool still sees
  // false.
  Reader reader("{\"n\": 42, \"flag\": false}", NullWord::Null);
  ASSERT_TRUE(reader.begin_object("struct Args").has_value());
  ASSERT_EQ(*reader.next_key(), std::optional<std::string>("n"));
  EXPECT_EQ(reader.read_u64("usize"), 42u);
  ASSERT_EQ(*reader.next_key(), std::optional<std::string>("flag"));
  EXPECT_EQ(reader.peek(), 'f');
  EXPECT_EQ(reader.read_bool(), false);
  // The nullopt key marks the closed object. Only then does finish succeed.
  EXPECT_EQ(*reader.next_key(), std::nullopt);
  EXPECT_TRUE(reader.finish().has_value());

  // read_bool rejects a string as an invalid type, placed past its closing quote at column 6.
  Reader bad_bool("[\"yes\"]", NullWord::Null);
  ASSERT_TRUE(bad_bool.begin_array("a sequence").has_value());
  ASSERT_EQ(bad_bool.next_element(), true);
  auto flag = bad_bool.read_bool();
  ASSERT_FALSE(flag.has_value());
  EXPECT_EQ(flag.error().text(), "invalid type: string \"yes\", expected a boolean at line 1 column 6");
}

TEST(Reader, NestedRecordFailuresArePlacedAtTheirOwnContainer) {
  // A missing field of an inner record is placed at the inner '}'; a failure
  // raised mid-array after white space is placed past the next ']'.
  Reader reader("[{\"a\":1} , {}]", NullWord::Null);
  ASSERT_TRUE(reader.begin_array("struct Schema").has_value());
  ASSERT_EQ(reader.next_element(), true);
  ASSERT_TRUE(reader.begin_object("struct FieldEntry").has_value());
  ASSERT_EQ(*reader.next_key(), std::optional<std::string>("a"));
  ASSERT_TRUE(reader.skip_value().has_value());
  ASSERT_EQ(*reader.next_key(), std::nullopt);
  // Called after next_key returned nullopt, so the error lands just past the inner '}', at column
  // 8.
  EXPECT_EQ(reader.fail(missing_field("name")).text(), "missing field `name` at line 1 column 8");
  // Unclosed array: a record-level failure skips the ',' and white space.
  EXPECT_EQ(Reader("[1 , 2]", NullWord::Null).fail("x").text(), "x at line 1 column 0");
  Reader array("[1 , 2]", NullWord::Null);
  ASSERT_TRUE(array.begin_array("a sequence").has_value());
  ASSERT_EQ(array.next_element(), true);
  ASSERT_TRUE(array.read_value().has_value());
  // Column 5 covers "[1 , ", which skips the space, the comma and the following space.
  EXPECT_EQ(array.fail("x").text(), "x at line 1 column 5");
  // A positioned failure is left as it is.
  EXPECT_EQ(array.fail(Error{"y", 3, 4}).text(), "y at line 3 column 4");
}

}  // namespace
}  // namespace corvel::json

namespace corvel::json {
namespace {

// Every prefix and every single-byte change of a document that uses each part
// of the grammar gives a value or a positioned failure inside the text.
TEST(Parse, DamagedTextsFailCleanly) {
  const std::string doc =
      "{\"jsonrpc\":\"2.0\",\"id\":-12.5e-3,\"method\":\"m\\u00e9\\ud83d\\ude00\\n\","
      "\"params\":[true,false,null,0,18446744073709551616,{\"k\":[]}],\"x\":{\"y\":\"\\\"\"}}";
  // Each replacement byte is either structural, part of a number, part of an escape, white space,
  // a control byte, or a byte that is not UTF-8.
  const std::string replacements = "\"\\{}[],:0-eE.u \x01\xff";
  // Failures from both readers must carry a position within the text: line at most newlines+1, and
  // column at most the text's length.
  auto check = [](const std::string& text) {
    std::size_t newlines = 0;
    for (const char c : text) newlines += c == '\n';
    const auto parsed = parse(text);
    const auto request = read_request(text);
    // A default Error has an empty message and stands for success, so its entry is skipped.
    const Error none;
    for (const Error& result : {parsed ? none : parsed.error(), request ? none : request.error()}) {
      if (result.message.empty()) continue;
      ASSERT_TRUE(result.positioned()) << text;
      ASSERT_LE(result.line, newlines + 1) << text;
      ASSERT_LE(result.column, text.size()) << text;
    }
  };
  // i runs to doc.size() inclusive, covering both the empty text and the whole document.
  for (std::size_t i = 0; i <= doc.size(); ++i) check(doc.substr(0, i));
  for (std::size_t i = 0; i < doc.size(); ++i) {
    for (const char r : replacements) {
      // Each single byte of the document is replaced in turn by each replacement byte, on a fresh
      // copy of the document.
      std::string changed = doc;
      changed[i] = r;
      check(changed);
    }
  }
}

}  // namespace
}  // namespace corvel::json
