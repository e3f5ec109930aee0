// The request loops' shared pieces: taking "name" and "arguments" out of a
// "tools/call", and the lenient loop's reply to each method.

#include "mcp/request_loop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {
namespace {

using corvel::json::Value;

Value parse(std::string_view text) { return corvel::json::parse(text).value(); }

// Each row feeds `tool_call_parts` one `params` text and gives the expected name and arguments,
// where nullopt means that part must be absent.
TEST(ToolCallParts, NameOnlyAsAStringArgumentsWhateverTheyHold) {
  // `arguments` holds JSON text instead of a Value so the table stays literal; it is parsed only
  // when the row expects arguments.
  struct Case {
    const char* params;
    std::optional<std::string> name;
    std::optional<const char*> arguments;  // JSON text
  };
  // A name counts only when it is a string, so 7 yields none. Arguments are kept whatever they
  // hold (null, array or string). Params that are not an object (null or an array) yield neither
  // part.
  const Case cases[] = {
      {R"({"name":"t","arguments":{"a":1}})", "t", R"({"a":1})"},
      {R"({"name":"t","arguments":null})", "t", "null"},
      {R"({"name":"t"})", "t", std::nullopt},
      {R"({"name":7,"arguments":[]})", std::nullopt, "[]"},
      {R"({"arguments":"x"})", std::nullopt, R"("x")"},
      {"null", std::nullopt, std::nullopt},
      {R"(["t",{}])", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const ToolCallParts parts = tool_call_parts(parse(c.params));
    EXPECT_EQ(parts.name, c.name) << c.params;
    // Presence is asserted first because the next step dereferences `parts.arguments`.
    ASSERT_EQ(parts.arguments.has_value(), c.arguments.has_value()) << c.params;
    if (c.arguments) {
      // Comparison is between parsed Values, not texts, so the spacing of the expected text does
      // not matter.
      EXPECT_EQ(*parts.arguments, parse(*c.arguments)) << c.params;
    }
  }
}

TEST(LenientReply, EachMethod) {
  // Records each `call_tool` call as "<name> <compact arguments>", checked at the end against the
  // two `tools/call` requests.
  std::vector<std::string> called;
  const ToolServer server{
      .server_name = "test-server",
      .tools = [] { return std::vector<Tool>{{"echo", "Echoes", input_schema(Value::object())}}; },
      .call_tool = [&](std::string_view name, Value arguments) -> std::expected<Value, std::string> {
        called.push_back(std::string(name) + " " + corvel::json::write_compact(arguments));
        if (name != "echo") return std::unexpected("Unknown tool: " + std::string(name));
        return Value("said");
      },
  };
  // Builds a request from id, method and params texts and serialises the lenient reply, so each
  // expectation is the full text written for one reply.
  auto reply = [&](const char* id, const char* method, const char* params) {
    MessageBody::Request request{parse(id), method, parse(params)};
    return write_message(lenient_reply(server, request));
  };
  // The expected texts list object keys alphabetically, matching what `write_message` produces
  // here.
  EXPECT_EQ(reply("1", "initialize", "null"),
            R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"resources":{},"tools":{}},)"
            R"("protocolVersion":"2025-06-18","serverInfo":{"name":"test-server","version":"1.0.0"}}})");
  EXPECT_EQ(reply(R"("a")", "tools/list", "{}"),
            R"({"jsonrpc":"2.0","id":"a","result":{"tools":[{"description":"Echoes",)"
            R"("inputSchema":{"properties":{},"type":"object"},"name":"echo"}]}})");
  // The tool's result is written as compact JSON into a text item, so the string "said" appears
  // with its quotes escaped.
  EXPECT_EQ(reply("2", "tools/call", R"({"name":"echo"})"),
            R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"text":"\"said\"","type":"text"}]}})");
  // Null params give no name, so the tool is called with an empty name; its error comes back as
  // code -32603 with a "Tool execution error: " prefix.
  EXPECT_EQ(reply("3", "tools/call", "null"),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"Tool execution error: Unknown tool: "}})");
  // A method the loop does not handle gets -32601 and its name in the message.
  EXPECT_EQ(reply("4", "ping", "{}"),
            R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found: ping"}})");
  // Without "arguments" the tool gets an empty object.
  EXPECT_EQ(called, (std::vector<std::string>{"echo {}", " {}"}));
}

}  // namespace
}  // namespace mcp
