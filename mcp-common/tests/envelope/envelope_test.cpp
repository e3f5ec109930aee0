// The untagged message envelope: which bodies read as requests, responses or
// failures (with the exact texts and positions), and the exact bytes written.

#include "mcp/envelope.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mcp {
namespace {

using corvel::json::Value;

/// A message summarised for comparison: "request id=<id> method=<m> params=<p>",
/// "response id=<id> result=<r|-> error=<e|->", or "error: <text>".
std::string describe(std::string_view bytes) {
  // A body is summarised as a request when request() is non-null and as a response otherwise;
  // compact writing gives one canonical text for each value.
  auto message = read_message(bytes);
  if (!message) return "error: " + message.error().text();
  // An absent result or error shows as "-", which tells absence apart from a null value.
  const auto shown = [](const std::optional<Value>& v) { return v ? corvel::json::write_compact(*v) : std::string("-"); };
  if (const auto* request = message->body.request()) {
    return "request id=" + corvel::json::write_compact(request->id) + " method=" + request->method +
           " params=" + corvel::json::write_compact(request->params);
  }
  const auto* response = message->body.response();
  return "response id=" + corvel::json::write_compact(response->id) + " result=" + shown(response->result) +
         " error=" + shown(response->error);
}

struct ReadCase {
  std::string bytes;
  std::string expected;
};

TEST(EnvelopeRead, RequestsAndResponses) {
  // A body is a request only with an id and a single string "method". A numeric or repeated
  // method, or repeated params, does not fail; the body falls through to a response with neither
  // result nor error. A result or error of null reads as absent.
  const std::vector<ReadCase> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", "request id=1 method=tools/list params=null"},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"b":1,"a":2}})",
       R"(request id=1 method=initialize params={"a":2,"b":1})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"m","params":null})", "request id=1 method=m params=null"},
      {R"({"jsonrpc":"2.0","id":null,"method":"m","params":[1]})", "request id=null method=m params=[1]"},
      // Members are found in any order; unknown ones are ignored.
      {R"({"params":3,"x":{"y":[]},"method":"m","jsonrpc":"2.0","id":"a"})", R"(request id="a" method=m params=3)"},
      // "id" plus a string "method" is a request whatever else it carries.
      {R"({"jsonrpc":"2.0","id":1,"method":"m","result":1,"error":{}})", "request id=1 method=m params=null"},
      // A member name written with an escape counts as unescaped.
      {R"({"jsonrpc":"2.0","\u0069d":4,"method":"m"})", "request id=4 method=m params=null"},
      {R"({"jsonrpc":"2.0","id":7,"result":null})", "response id=7 result=- error=-"},
      {R"({"jsonrpc":"2.0","id":7,"result":{"ok":true},"error":null})", R"(response id=7 result={"ok":true} error=-)"},
      {R"({"jsonrpc":"2.0","id":7,"result":0,"error":{"code":1}})", R"(response id=7 result=0 error={"code":1})"},
      {R"({"jsonrpc":"2.0","id":1,"method":5,"params":{}})", "response id=1 result=- error=-"},
      {R"({"jsonrpc":"2.0","id":1,"method":"a","method":"b"})", "response id=1 result=- error=-"},
      {R"({"jsonrpc":"2.0","id":1,"method":"a","params":1,"params":2})", "response id=1 result=- error=-"},
      {R"({"jsonrpc":"2.0","id":1})", "response id=1 result=- error=-"},
      // White space around the value is fine.
      {" \r\n\t{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"m\"} \t\r\n", "request id=1 method=m params=null"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.bytes), c.expected) << c.bytes;
}

TEST(EnvelopeRead, IdsComeBackUnchanged) {
  // Ids are written back in the form they were read: 2.5 and 1.0 keep their text and the largest
  // unsigned 64-bit value stays exact, while one more than that becomes a double.
  const std::vector<std::pair<std::string, std::string>> ids = {
      {R"("abc")", R"("abc")"}, {"-3", "-3"},         {"2.5", "2.5"},
      {"null", "null"},         {"[1]", "[1]"},       {R"({"k":"v"})", R"({"k":"v"})"},
      {"0", "0"},               {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},  // beyond u64: a double
      {"1.0", "1.0"},
  };
  for (const auto& [text, written] : ids) {
    auto message = read_message(R"({"jsonrpc":"2.0","id":)" + text + R"(,"method":"m"})");
    ASSERT_TRUE(message) << text << ": " << message.error().text();
    // The reply copies the request's id, so the written id shows what reading kept.
    const Message reply = result_reply(message->body.request()->id, Value::object());
    EXPECT_EQ(write_message(reply), R"({"jsonrpc":"2.0","id":)" + written + R"(,"result":{}})") << text;
  }
}

TEST(EnvelopeRead, FailuresWithPositions) {
  // The message object counts as the first nesting level, and each '[' in params adds one.
  const std::string deep_prefix = R"({"jsonrpc":"2.0","id":1,"method":"m","params":)";
  // Columns point at the character where reading stopped: the first case's 42 is the closing brace
  // of its 42-character input, while empty input and a top-level array give column 0. With 127
  // brackets, the column is deep_prefix.size() + 127, the last '[' opened.
  const std::vector<ReadCase> cases = {
      {R"({"id":1,"method":"initialize","params":{}})",
       "error: missing field `jsonrpc` at line 1 column 42"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       "error: data did not match any variant of untagged enum MessageBody at line 1 column 54"},
      {R"({"jsonrpc":"2.0","id":1,"id":2,"method":"a"})",
       "error: data did not match any variant of untagged enum MessageBody at line 1 column 44"},
      {R"({"jsonrpc":"2.0"})", "error: data did not match any variant of untagged enum MessageBody at line 1 column 17"},
      {"{}", "error: missing field `jsonrpc` at line 1 column 2"},
      {"{\n  \"id\": 1\n}", "error: missing field `jsonrpc` at line 3 column 1"},
      // The body's own failure is reported before anything after the value.
      {R"({"id":1} x)", "error: missing field `jsonrpc` at line 1 column 8"},
      {R"({"jsonrpc":"2.0","id":1,"method":"m"} x)", "error: trailing characters at line 1 column 39"},
      {R"({"jsonrpc":"2.0","id":1,"method":"m"}{})", "error: trailing characters at line 1 column 38"},
      {R"({"jsonrpc":5,"id":1,"method":"m"})", "error: invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"jsonrpc":null})", "error: invalid type: null, expected a string at line 1 column 15"},
      {R"({"jsonrpc":"2.0","jsonrpc":"2.0","id":1,"method":"m"})",
       "error: duplicate field `jsonrpc` at line 1 column 26"},
      {R"({"jsonrpc":"2.0","jsonrpc" : "2.0"})", "error: duplicate field `jsonrpc` at line 1 column 27"},
      // A repeated key is placed behind the white space after it (before its
      // ':'), or behind a '}' that follows it at once.
      {R"({"jsonrpc":"2.0" , "jsonrpc" : "x","id":1,"method":"m"})",
       "error: duplicate field `jsonrpc` at line 1 column 29"},
      {"{\"jsonrpc\":\"2.0\",\n  \"jsonrpc\"\n  : \"x\"}", "error: duplicate field `jsonrpc` at line 3 column 2"},
      {R"({"jsonrpc":"2.0","jsonrpc"})", "error: duplicate field `jsonrpc` at line 1 column 27"},
      {"{\"jsonrpc\":\"2.0\",\"jsonrpc\" \n }", "error: duplicate field `jsonrpc` at line 2 column 2"},
      {R"({"jsonrpc":"2.0","jsonrpc")", "error: duplicate field `jsonrpc` at line 1 column 26"},
      {"5", "error: invalid type: integer `5`, expected struct Message at line 1 column 1"},
      {"null", "error: invalid type: null, expected struct Message at line 1 column 4"},
      {R"("hello")", R"(error: invalid type: string "hello", expected struct Message at line 1 column 7)"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"m"}])",
       "error: invalid type: sequence, expected struct Message at line 1 column 0"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
      // 127 levels with the message itself as the first; one more is refused.
      {deep_prefix + std::string(126, '[') + std::string(126, ']') + "}", "request id=1 method=m params=" +
                                                                          std::string(126, '[') +
                                                                          std::string(126, ']')},
      {deep_prefix + std::string(127, '[') + std::string(127, ']') + "}",
       "error: recursion limit exceeded at line 1 column " + std::to_string(deep_prefix.size() + 127)},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.bytes), c.expected) << c.bytes;
}

// Object keys are written sorted, so {"b":1,"a":[]} comes out as {"a":[],"b":1}.
TEST(EnvelopeWrite, ExactBytes) {
  EXPECT_EQ(write_message(result_reply(3, Value::parse(R"({"b":1,"a":[]})"))),
            R"({"jsonrpc":"2.0","id":3,"result":{"a":[],"b":1}})");
  EXPECT_EQ(write_message(error_reply("x", kMethodNotFound, "Method not found: ping")),
            R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"Method not found: ping"}})");
  // An error object given whole is written as it is (keys sorted).
  Value with_data = error_object(kInvalidParams, "Invalid params");
  // A data member set to null is still written.
  with_data["data"] = nullptr;
  EXPECT_EQ(write_message(error_reply(7, with_data)),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"data":null,"message":"Invalid params"}})");
  // Only "/" and non-ASCII pass as they are; quotes, backslashes and controls are escaped.
  EXPECT_EQ(write_message(result_reply(nullptr, "a/\xC3\xA9\"\\\x01\b\t\n\f\r")),
            R"({"jsonrpc":"2.0","id":null,"result":"a/)" "\xC3\xA9" R"(\"\\\u0001\b\t\n\f\r"})");
  // Numbers keep their written form: 1.0 stays 1.0 and 1e20 stays 1e20.
  EXPECT_EQ(write_message(result_reply(1, Value::parse("[1.0,2.5,1e20]"))),
            R"({"jsonrpc":"2.0","id":1,"result":[1.0,2.5,1e20]})");

  Message request{"2.0", {MessageBody::Request{5, "tools/call", Value::parse(R"({"name":"x"})")}}};
  EXPECT_EQ(write_message(request), R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"x"}})");
  // With result and error both absent only jsonrpc and id are written; with both present, result
  // comes first.
  Message bare{"2.0", {MessageBody::Response{"r", std::nullopt, std::nullopt}}};
  EXPECT_EQ(write_message(bare), R"({"jsonrpc":"2.0","id":"r"})");
  Message both{"2.0", {MessageBody::Response{1, Value(1), Value(2)}}};
  EXPECT_EQ(write_message(both), R"({"jsonrpc":"2.0","id":1,"result":1,"error":2})");
}

// Reading keeps any jsonrpc text, here "1.0", but a reply built with result_reply writes "2.0".
TEST(EnvelopeWrite, ReplyToAReadRequestCarries20) {
  auto message = read_message(R"({"jsonrpc":"1.0","id":{"k":"v"},"method":"initialize","params":{}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->jsonrpc, "1.0");
  EXPECT_EQ(write_message(result_reply(message->body.request()->id, Value::object())),
            R"({"jsonrpc":"2.0","id":{"k":"v"},"result":{}})");
}

}  // namespace
}  // namespace mcp
