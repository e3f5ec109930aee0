// The typed message records: reading a request (messages and positions),
// converting "params" into the parameter records, writing a reply.

#include "protocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pelmora::protocol {
namespace {

using corvel::json::Value;

// Returns the reader's message for a failing request, or the marker "(read)" when the text was
// accepted. A case that wrongly succeeds then fails the equality against its expected message
// instead of calling error() on a value.
std::string read_error(std::string_view text) {
  auto got = read_request(text);
  if (got) return "(read)";
  return got.error().text();
}

// Both accepted shapes are shown here. The object form takes named fields and skips unknown keys
// such as "foo", and a missing "params" reads as null. The version string is taken as given, so
// "1.0" and even "" pass this reader.
TEST(ReadRequest, ObjectAndArrayForms) {
  auto object = read_request(R"({"jsonrpc":"1.0","id":"abc","method":"tools/list","foo":[1,{"a":2}]})");
  ASSERT_TRUE(object.has_value()) << object.error().text();
  EXPECT_EQ(object->jsonrpc, "1.0");
  EXPECT_EQ(object->id, Value("abc"));
  EXPECT_EQ(object->method, "tools/list");
  EXPECT_TRUE(object->params.is_null());

  // White space and line ends around the object are accepted. An explicit null id reads as an
  // absent id, the same as leaving the key out.
  auto null_id = read_request(" \r\n{\"jsonrpc\":\"\",\"id\":null,\"method\":\"m\",\"params\":{\"x\":1}}\n");
  ASSERT_TRUE(null_id.has_value()) << null_id.error().text();
  EXPECT_FALSE(null_id->id.has_value());
  EXPECT_EQ(null_id->params, (Value{{"x", 1}}));

  // A three-element array reads as jsonrpc, id and method with params left null, so only the
  // fourth element is optional.
  auto array = read_request(R"(["2.0", 1, "tools/list"])");
  ASSERT_TRUE(array.has_value()) << array.error().text();
  EXPECT_EQ(array->id, Value(1));
  EXPECT_EQ(array->method, "tools/list");
  EXPECT_TRUE(array->params.is_null());

  auto four = read_request(R"(["2.0", null, "m", [true]])");
  ASSERT_TRUE(four.has_value()) << four.error().text();
  EXPECT_FALSE(four->id.has_value());
  EXPECT_EQ(four->params, Value::parse("[true]"));
}

// Each case pairs bad input with the exact message and position. Columns count from 1 and point at
// the last character consumed when the fault was found. In the first case the integer 2 sits in
// column 12. A missing field is placed at the closing '}', column 17 of the 17-character object.
// An empty text reports column 0.
TEST(ReadRequest, ErrorsWithPositions) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"jsonrpc":2,"id":1,"method":"x"})",
       "invalid type: integer `2`, expected a string at line 1 column 12"},
      {R"({"jsonrpc":"2.0","method":"a","method":"b"})", "duplicate field `method` at line 1 column 38"},
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"a"})", "duplicate field `id` at line 1 column 28"},
      {R"({"jsonrpc":"2.0"})", "missing field `method` at line 1 column 17"},
      {R"({"id":1})", "missing field `jsonrpc` at line 1 column 8"},
      {R"({"method":"m"})", "missing field `jsonrpc` at line 1 column 14"},
      {R"(["2.0",1])", "invalid length 2, expected struct JsonRpcRequest with 4 elements at line 1 column 9"},
      {R"([])", "invalid length 0, expected struct JsonRpcRequest with 4 elements at line 1 column 2"},
      {R"(["2.0",1,"m",{},5])", "trailing characters at line 1 column 17"},
      {"5", "invalid type: integer `5`, expected struct JsonRpcRequest at line 1 column 1"},
      {"null", "invalid type: unit value, expected struct JsonRpcRequest at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"jsonrpc":"2.0","method":"m"} x)", "trailing characters at line 1 column 32"},
      {R"({"jsonrpc":"2.0","method":"m"}{})", "trailing characters at line 1 column 31"},
      {"{\"jsonrpc\":\"2.0\",\n\"method\":\"m\",\n\"method\":\"n\"}", "duplicate field `method` at line 3 column 8"},
      // A repeated key is placed behind the white space after it (before its
      // ':'), or behind a '}' that follows it at once.
      {R"({"jsonrpc":"2.0","method":"a" , "method" : "b"})", "duplicate field `method` at line 1 column 41"},
      {"{\"jsonrpc\":\"2.0\",\n\"id\":1,\n\"id\"\n\t: 2}", "duplicate field `id` at line 4 column 1"},
      {R"({"jsonrpc":"2.0","id":1,"id"})", "duplicate field `id` at line 1 column 29"},
      // Past the fourth element only the closing ']' may follow.
      {"[\"2.0\",1,\"m\",{},\n 5]", "trailing characters at line 2 column 2"},
      {R"(["2.0",1,"m",{} 5])", "trailing characters at line 1 column 17"},
      {R"(["2.0",1,"m",{},])", "trailing comma at line 1 column 17"},
      {R"(["2.0",1,"m",{},)", "trailing characters at line 1 column 16"},
  };
  // The text is streamed with each failure so a failing case can be found among the many.
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// An array of request objects is not treated as a batch: the array form is read by position, so
// the first element, an object, fails where the jsonrpc string belongs. Only the start of the
// message is fixed, leaving the column open.
TEST(ReadRequest, BatchFailsOnItsFirstElement) {
  std::string error = read_error(R"([{"jsonrpc":"2.0","id":1,"method":"m"}])");
  EXPECT_TRUE(error.starts_with("invalid type: map, expected a string at line 1 column ")) << error;
}

// The nesting limit: 126 nested arrays inside params are accepted, while 127 are refused with a
// recursion error rather than being parsed.
TEST(ReadRequest, NestingLimit) {
  const std::string ok_params = std::string(126, '[') + std::string(126, ']');
  auto ok = read_request(R"({"jsonrpc":"2.0","method":"m","params":)" + ok_params + "}");
  EXPECT_TRUE(ok.has_value()) << ok.error().text();

  const std::string deep = std::string(127, '[') + std::string(127, ']');
  std::string error = read_error(R"({"jsonrpc":"2.0","method":"m","params":)" + deep + "}");
  EXPECT_TRUE(error.starts_with("recursion limit exceeded at line 1 column ")) << error;
}

// Uses the same "(read)" marker as read_error. These readers work on an already parsed Value and
// return a bare string without any line or column.
std::string params_error(std::expected<InitializeParams, std::string> got) {
  return got ? "(read)" : got.error();
}

// Unknown keys such as "extra" are ignored. The key roots.listChanged fills
// capabilities.roots->list_changed.
TEST(Params, InitializeParams) {
  const Value client = {{"name", "c"}, {"version", "1"}};
  auto ok = read_initialize_params(
      {{"protocolVersion", "2024-11-05"}, {"capabilities", {{"roots", {{"listChanged", true}}}}}, {"clientInfo", client}, {"extra", 1}});
  ASSERT_TRUE(ok.has_value()) << ok.error();
  ASSERT_TRUE(ok->capabilities.roots.has_value());
  EXPECT_TRUE(ok->capabilities.roots->list_changed);
  EXPECT_EQ(ok->client_info.name, "c");

  // The array form goes in the order protocolVersion, capabilities, clientInfo. Capabilities is
  // itself a one-element array holding roots, and a null roots reads as absent.
  auto array = read_initialize_params(Value::array({"v", Value::array({nullptr}), Value::array({"n", "v"})}));
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_FALSE(array->capabilities.roots.has_value());

  struct Case {
    Value params;
    const char* error;
  };
  // Fields are checked in record order, so a missing protocolVersion is reported even when
  // capabilities is present. A null roots is accepted, and a present roots must carry listChanged.
  // Arrays that are too short name the record and its element count. Arrays that are too long only
  // say "expected fewer elements in array".
  const Case cases[] = {
      {nullptr, "invalid type: unit value, expected struct InitializeParams"},
      {"x", "invalid type: string \"x\", expected struct InitializeParams"},
      {Value::object(), "missing field `protocolVersion`"},
      {{{"capabilities", Value::object()}}, "missing field `protocolVersion`"},
      {{{"capabilities", 5}}, "invalid type: integer `5`, expected struct ClientCapabilities"},
      {{{"protocolVersion", "v"}, {"capabilities", Value::object()}}, "missing field `clientInfo`"},
      {{{"protocolVersion", "v"}, {"capabilities", {{"roots", nullptr}}}, {"clientInfo", {{"name", "n"}}}},
       "missing field `version`"},
      {{{"protocolVersion", "v"}, {"capabilities", {{"roots", Value::object()}}}, {"clientInfo", client}},
       "missing field `listChanged`"},
      {{{"protocolVersion", "v"}, {"capabilities", {{"roots", {{"listChanged", "yes"}}}}}, {"clientInfo", client}},
       "invalid type: string \"yes\", expected a boolean"},
      {{{"protocolVersion", 2.5}, {"capabilities", Value::object()}, {"clientInfo", client}},
       "invalid type: floating point `2.5`, expected a string"},
      {Value::array({"v", Value::array(), client}), "invalid length 0, expected struct ClientCapabilities with 1 element"},
      {Value::array({"v", Value::object()}), "invalid length 2, expected struct InitializeParams with 3 elements"},
      {Value::array({"v", Value::object(), client, 1}), "invalid length 4, expected fewer elements in array"},
  };
  // The dumped params identify which case failed.
  for (const Case& c : cases) EXPECT_EQ(params_error(read_initialize_params(c.params)), c.error) << c.params.dump();
}

// The array form is [name, arguments]. The "arguments" key is required, but its value may be null.
TEST(Params, ToolCallAndResourceParams) {
  auto by_position = read_tool_call_params(Value::array({"read_file", {{"path", "a"}}}));
  ASSERT_TRUE(by_position.has_value()) << by_position.error();
  EXPECT_EQ(by_position->name, "read_file");
  EXPECT_EQ(by_position->arguments, (Value{{"path", "a"}}));

  auto null_arguments = read_tool_call_params({{"name", "list_files"}, {"arguments", nullptr}});
  ASSERT_TRUE(null_arguments.has_value());
  EXPECT_TRUE(null_arguments->arguments.is_null());

  // The name's type error is reported before the integer arguments are looked at, and a null
  // params names the ToolCallParams record.
  auto error = [](std::expected<ToolCallParams, std::string> got) { return got ? "(read)" : got.error(); };
  EXPECT_EQ(error(read_tool_call_params({{"name", "list_files"}})), "missing field `arguments`");
  EXPECT_EQ(error(read_tool_call_params(Value::array({"read_file"}))),
            "invalid length 1, expected struct ToolCallParams with 2 elements");
  EXPECT_EQ(error(read_tool_call_params(Value::array({"read_file", Value::object(), 3}))),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(error(read_tool_call_params({{"name", true}, {"arguments", 1}})),
            "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(error(read_tool_call_params(nullptr)), "invalid type: unit value, expected struct ToolCallParams");

  // ReadResourceParams has the single field uri. The field is required in both the object form and
  // the one-element array form.
  auto uri = read_resource_params({{"uri", "file://vault-info"}});
  ASSERT_TRUE(uri.has_value());
  EXPECT_EQ(uri->uri, "file://vault-info");
  auto missing = read_resource_params(Value::object());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "missing field `uri`");
  auto short_array = read_resource_params(Value::array());
  ASSERT_FALSE(short_array.has_value());
  EXPECT_EQ(short_array.error(), "invalid length 0, expected struct ReadResourceParams with 1 element");
}

TEST(WriteResponse, KeyOrderAndEscapes) {
  JsonRpcResponse ok;
  ok.id = Value::parse(R"({"b":1,"a":2})");
  ok.result = Value{{"z", "é/\u0001\t"}, {"a", 2.0}};
  EXPECT_EQ(write_response(ok),
            "{\"jsonrpc\":\"2.0\",\"id\":{\"a\":2,\"b\":1},\"result\":{\"a\":2.0,\"z\":\"é/\\u0001\\t\"}}");

  // With no id set, the "id" key is left out entirely rather than written as null.
  JsonRpcResponse error;
  error.error = JsonRpcError{-32600, "Invalid request: Empty header line", std::nullopt};
  EXPECT_EQ(write_response(error),
            R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request: Empty header line"}})");

  // Setting data to Value(nullptr) writes "data":null, while std::nullopt, as in the reply above,
  // omits the key.
  JsonRpcResponse with_data;
  with_data.id = Value(-5);
  with_data.error = JsonRpcError{-32603, "m", Value(nullptr)};
  EXPECT_EQ(write_response(with_data), R"({"jsonrpc":"2.0","id":-5,"error":{"code":-32603,"message":"m","data":null}})");
}

// Each content item gains "type":"text", and "isError" appears only when the optional is set. Keys
// come out ascending, so "content" precedes "isError" and "mimeType" precedes "text" and "uri".
TEST(ResultRecords, KeysInAscendingOrder) {
  ToolCallResult plain{{{"text", "hi"}}, std::nullopt};
  EXPECT_EQ(corvel::json::write_compact(to_value(plain)), R"({"content":[{"text":"hi","type":"text"}]})");
  ToolCallResult failed{{{"text", "Error: x"}}, true};
  EXPECT_EQ(corvel::json::write_compact(to_value(failed)),
            R"({"content":[{"text":"Error: x","type":"text"}],"isError":true})");
  EXPECT_EQ(corvel::json::write_compact(to_value(ReadResourceResult{{{"u", "application/json", "{}"}}})),
            R"({"contents":[{"mimeType":"application/json","text":"{}","uri":"u"}]})");
}

}  // namespace
}  // namespace pelmora::protocol
