// The two request loops end to end: methods, envelopes, framings, exit
// statuses and diagnostics.

#include <filesystem>
#include <sstream>

#include "e2e_support.hpp"

namespace lorvex::e2e {
namespace {

using mcp::testing::TempDir;
using mcp::testing::write_file;

// This is the exact compact text of the tools/list result. Tools keep catalogue order, while the
// keys inside each object come out sorted, for example default, description, type. Any change to
// get_tools' names, descriptions, defaults or order must be made here too.
constexpr std::string_view kToolsList =
    R"j({"tools":[{"description":"Search for text content within markdown files in the vault",)j"
    R"j("inputSchema":{"properties":{"case_sensitive":{"default":false,"description":"Whether search should be case sensitive","type":"boolean"},)j"
    R"j("max_results":{"default":50,"description":"Maximum number of results to return","type":"number"},)j"
    R"j("query":{"description":"Search query text","type":"string"},)j"
    R"j("whole_word":{"default":false,"description":"Match whole words only","type":"boolean"}},)j"
    R"j("required":["query"],"type":"object"},"name":"search_content"},)j"
    R"j({"description":"Find all markdown files containing specific tags",)j"
    R"j("inputSchema":{"properties":{"match_all":{"default":false,"description":"Whether to match all tags (AND) or any tag (OR)","type":"boolean"},)j"
    R"j("tags":{"description":"Tags to search for (without # prefix)","items":{"type":"string"},"type":"array"}},)j"
    R"j("required":["tags"],"type":"object"},"name":"search_by_tag"},)j"
    R"j({"description":"Find all links (wiki-style [[]] and markdown []()) in vault",)j"
    R"j("inputSchema":{"properties":{"include_external":{"default":true,"description":"Include external URLs","type":"boolean"},)j"
    R"j("target":{"description":"Optional: Find links to specific target","type":"string"}},"type":"object"},"name":"find_links"},)j"
    R"j({"description":"Find notes that have no incoming links",)j"
    R"j("inputSchema":{"properties":{"include_directories":{"description":"Directories to include in search (default: all)","items":{"type":"string"},"type":"array"}},"type":"object"},)j"
    R"j("name":"find_orphaned_notes"},)j"
    R"j({"description":"Extract all highlighted text (==text==) from vault",)j"
    R"j("inputSchema":{"properties":{"group_by_file":{"default":true,"description":"Group highlights by file","type":"boolean"}},"type":"object"},)j"
    R"j("name":"extract_highlights"}]})j";

// Each test runs once per framing. error_text builds the expected error reply and adds "data":null
// only for line framing.
class Protocol : public ::testing::TestWithParam<Framing> {
 protected:
  std::string error_text(std::string_view id, int code, std::string_view message) {
    // Example: error_text("3", -32601, "Method not found: X") under line framing gives
    // {"jsonrpc":"2.0","id":3,"error":{"code":-32601,"data":null,"message":"Method not found:
    // X"}}.
    std::string data = GetParam() == Framing::Line ? R"("data":null,)" : "";
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":)" +
           std::to_string(code) + "," + data + R"("message":)" + corvel::json::write_string(message) + "}}";
  }

  // Each test gets a fresh, empty vault folder.
  TempDir vault_;
};

TEST_P(Protocol, InitializeAndToolsList) {
  Server server(vault_.path(), GetParam());
  // The line server asks initialize_result for no resources, so its capabilities list only
  // "tools".
  const std::string capabilities =
      GetParam() == Framing::Line ? R"({"tools":{}})" : R"({"resources":{},"tools":{}})";
  const std::string initialize = R"({"jsonrpc":"2.0","id":"abc","result":{"capabilities":)" +
                                 capabilities +
                                 R"(,"protocolVersion":"2025-06-18","serverInfo":{"name":"norvane-search-corvel","version":"1.0.0"}}})";
  // The client's protocolVersion is not echoed back; the reply carries the server's own version,
  // and the string id "abc" is returned unchanged.
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":"abc","method":"initialize","params":{"protocolVersion":"1999-01-01"}})"),
            initialize);
  // Real clients follow with a notification, which is never answered.
  server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // tools/list without "params" is a request all the same.
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"),
            R"({"jsonrpc":"2.0","id":2,"result":)" + std::string(kToolsList) + "}");
  // Even with jsonrpc "1.0" and params null, this is still answered as an initialize request.
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"1.0","id":"abc","method":"initialize","params":null})"),
            initialize);
  // finish should report exit status 0, and with MCP_DEBUG unset nothing may appear on standard
  // error.
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(server.process().read_stderr(), "");
}

TEST_P(Protocol, IdsEchoedAndUnknownMethods) {
  Server server(vault_.path(), GetParam());
  // Ids of each JSON kind (number, string, null, fraction, object) are echoed verbatim in the
  // error reply.
  for (const std::string id : {"1", R"("1")", "null", "2.5", R"({"k":[1]})"}) {
    EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping","params":{}})"),
              error_text(id, -32601, "Method not found: ping"));
  }
  // Method matching is case-sensitive.
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":3,"method":"Tools/List","params":{}})"),
            error_text("3", -32601, "Method not found: Tools/List"));
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(Protocol, ResponsesAndNotificationsGetNoReply) {
  Server server(vault_.path(), GetParam());
  // A response, meaning an id with a result and no method, is never answered.
  server.send(R"({"jsonrpc":"2.0","id":7,"result":null})");
  // A non-string method gets no reply either, and in both framings serving continues.
  server.send(R"({"jsonrpc":"2.0","id":8,"method":5,"params":{}})");
  server.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  // This checks that none of the three messages above produced output.
  EXPECT_TRUE(server.process().expect_no_output());
  // This exchange shows the server is still serving; find_links on an empty vault returns "[]".
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"find_links","arguments":{}}})"),
            R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"text":"[]","type":"text"}]}})");
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(Protocol, ToolFailuresAreAnsweredAndServingGoesOn) {
  Server server(vault_.path(), GetParam());
  // null arguments fail inside the tool. tool_failure shapes the reply per framing: line framing
  // puts the bare message with "data":null, and Content-Length framing prefixes "Tool execution
  // error: ".
  EXPECT_EQ(server.call("find_links", "null"),
            tool_failure(GetParam(), "Invalid arguments: invalid type: null, expected struct FindLinksArgs"));
  // An unknown tool name is also a tool failure, not a method error.
  EXPECT_EQ(server.call("nope", "{}"), tool_failure(GetParam(), "Unknown tool: nope"));
  // An array as arguments is still accepted by extract_highlights, which returns "{}" for an empty
  // vault.
  EXPECT_EQ(server.call("extract_highlights", "[]"), tool_reply("{}"));
  EXPECT_EQ(server.finish(), 0);
}

// framing_name turns each framing into the name suffix of the test instance.
INSTANTIATE_TEST_SUITE_P(Framings, Protocol, ::testing::Values(Framing::ContentLength, Framing::Line),
                         framing_name);

// --- Content-Length framing -------------------------------------------------

TEST(ContentLength, LenientHeaderBlocks) {
  TempDir vault;
  Server server(vault.path(), Framing::ContentLength);
  // This request has no "arguments", which Content-Length framing accepts, while line framing
  // rejects it.
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"find_links"}})";
  const std::string reply = R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"[]","type":"text"}]}})";
  const std::string n = std::to_string(body.size());
  auto& p = server.process();
  // Letter case, spaces around the colon and the value, a '+', other headers.
  p.send("CONTENT-length :  +" + n + " \r\nContent-Type: application/json\r\nno colon here\r\n\r\n" + body);
  EXPECT_EQ(p.read_frame(), reply);
  // Unusable lengths: the block is dropped after its blank line.
  p.send("Content-Length: -5\r\n\r\n");
  p.send("Content-Length: 12abc\r\n\r\n");
  p.send("Content-Length:\r\n\r\n");
  p.send("Content-Length: 0\r\n\r\n");
  p.send("Content-Length: " + n + "\r\nContent-Length: x\r\n\r\n");
  // None of the five blocks above is answered. A negative length, trailing letters, an empty
  // value, zero, or a later unparseable header each make the block unusable.
  EXPECT_TRUE(p.expect_no_output());
  // The last content-length of a block counts.
  p.send("Content-Length: 3\r\nContent-Length: " + n + "\r\n\r\n" + body);
  // The last Content-Length of a block wins, so 3 is overridden and the whole body is read.
  EXPECT_EQ(p.read_frame(), reply);
  // Bare LF line ends work too; an unreadable body is dropped.
  p.send("Content-Length: 5\n\nnope!");
  // The five-byte body "nope!" before this is not JSON and is dropped without a reply, and the
  // frame after it is still answered.
  p.send("Content-Length: " + n + "\n\n" + body);
  EXPECT_EQ(p.read_frame(), reply);
  // Dropped blocks and bodies leave the exit status at 0 and, without debug, write nothing to
  // standard error.
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(p.read_stderr(), "");
}

TEST(ContentLength, ToolCallParameterDefaults) {
  TempDir vault;
  write_file(vault / "h.md", "==x==");
  // The note holds one highlight, so the argument-less call below has something to return.
  Server server(vault.path(), Framing::ContentLength);
  // "name" that is not a string: the empty name.
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":5}})"),
            tool_failure(Framing::ContentLength, "Unknown tool: "));
  // params given as an array yields the empty name as well, just like a "name" of 5.
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[1]})"),
            tool_failure(Framing::ContentLength, "Unknown tool: "));
  // Without "arguments" a tool gets an empty object.
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"extract_highlights"}})"),
            tool_reply("{\n  \"h.md\": [\n    \"x\"\n  ]\n}"));
  EXPECT_EQ(server.finish(), 0);
}

TEST(ContentLength, EndOfInputInsideBodyFails) {
  TempDir vault;
  Server server(vault.path(), Framing::ContentLength);
  server.process().send("Content-Length: 100\r\n\r\n{\"jsonrpc\"");
  // Input ends 90 bytes short of the announced body, which is a failure: exit status 1 with an
  // early-end diagnostic.
  EXPECT_EQ(server.finish(), 1);
  EXPECT_EQ(server.process().read_stderr(),
            "Error: Custom { kind: UnexpectedEof, error: \"early eof\" }\n");
}

TEST(ContentLength, HugeAnnouncedLengthReservesNothing) {
  TempDir vault;
  Server server(vault.path(), Framing::ContentLength);
  // The largest 64-bit length is accepted as a number. The two-byte body then runs out, giving the
  // same early-end failure.
  server.process().send("Content-Length: 18446744073709551615\r\n\r\n{}");
  EXPECT_EQ(server.finish(), 1);
  EXPECT_EQ(server.process().read_stderr(),
            "Error: Custom { kind: UnexpectedEof, error: \"early eof\" }\n");
}

TEST(ContentLength, EndOfInputInsideHeadersEndsCleanly) {
  TempDir vault;
  Server server(vault.path(), Framing::ContentLength);
  // Input that ends inside a header block, before its blank line, is a clean end with status 0.
  server.process().send("Content-Length: 10\r\n");
  EXPECT_EQ(server.finish(), 0);
}

TEST(ContentLength, NonUtf8HeaderLineFails) {
  TempDir vault;
  Server server(vault.path(), Framing::ContentLength);
  // A header line that is not UTF-8 ends the server with status 1 and an invalid-data diagnostic.
  server.process().send("X-Bad: \xFF\r\n");
  EXPECT_EQ(server.finish(), 1);
  EXPECT_EQ(server.process().read_stderr(),
            "Error: Custom { kind: InvalidData, error: \"stream did not contain valid UTF-8\" }\n");
}

// Keeps only the lines with the debug prefix, dropping the event log lines mixed into standard
// error.
std::vector<std::string> tagged_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[Corvel Search Server] ")) lines.push_back(line);
  }
  return lines;
}

TEST(ContentLength, DebugDiagnostics) {
  TempDir vault;
  // Paths are resolved with canonical because the server reports its resolved working directory,
  // and the temporary folder's path may pass through links.
  const std::string dir = std::filesystem::canonical(vault.path()).string();
  // The index cannot be built: its temporary location does not exist.
  const std::string no_temp = (vault / "no-temp").string();
  // TMPDIR points at a folder that does not exist, so building the index fails, yet requests are
  // still answered. An empty MCP_DEBUG still turns diagnostics on.
  Server server(vault.path(), Framing::ContentLength, "", {}, no_temp);
  server.send(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{}})");
  EXPECT_TRUE(server.process().read_frame());
  // In this framing a malformed body is logged and skipped rather than ending the server.
  server.send("{oops");
  server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // Neither the malformed body nor the notification is answered.
  EXPECT_TRUE(server.process().expect_no_output());
  EXPECT_EQ(server.finish(), 0);
  const std::string err = server.process().read_stderr();
  // The folder name ends in six random characters.
  const std::size_t name_at = err.find(no_temp + "/.tmp");
  ASSERT_NE(name_at, std::string::npos) << err;
  // The name_at match covers no_temp, "/.tmp" (5 bytes) and the six random characters, hence the
  // substring length of no_temp.size() + 11.
  const std::string build_failure = "No such file or directory (os error 2) at path \"" +
                                    err.substr(name_at, no_temp.size() + 11) + "\"";
  const std::vector<std::string> expected = {
      "[Corvel Search Server] Operating in directory: " + dir,
      "[Corvel Search Server] Initialized with vault path: " + dir,
      "[Corvel Search Server] Failed to initialize search index: " + build_failure,
      R"([Corvel Search Server] Received message: {"jsonrpc":"2.0","id":1,"method":"ping","params":{}})",
      R"([Corvel Search Server] Sent response: {"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found: ping"}})",
      "[Corvel Search Server] Received message: {oops",
      "[Corvel Search Server] Failed to parse message: key must be a string at line 1 column 2",
      R"([Corvel Search Server] Received message: {"jsonrpc":"2.0","method":"notifications/initialized"})",
      "[Corvel Search Server] Failed to parse message: data did not match any variant of untagged "
      "enum MessageBody at line 1 column 54",
      "[Corvel Search Server] Client disconnected",
  };
  // The tagged lines must appear exactly and in this order.
  EXPECT_EQ(tagged_lines(err), expected) << err;
  // Each tagged line but the start-up ones follows its event line.
  EXPECT_NE(err.find(" INFO Starting Lorvex with vault path: " + dir + "\n"), std::string::npos) << err;
  // The index failure is also logged at ERROR level with the same text.
  EXPECT_NE(err.find("ERROR Failed to initialize search index: " + build_failure + "\n"),
            std::string::npos) << err;
  EXPECT_NE(err.find(" INFO Client disconnected\n"), std::string::npos) << err;
}

TEST(ContentLength, VaultPathIsIgnored) {
  TempDir vault;
  TempDir other;
  write_file(vault / "v.md", "==in vault==");
  write_file(other / "o.md", "==elsewhere==");
  {
    Server server(vault.path(), Framing::ContentLength);
    // The first server is started in the vault and stopped by closing its input, with no requests
    // sent.
    server.process().close_stdin();
    (void)server.process().wait_exit();
  }
  // The options are built by hand so that VAULT_PATH can be set and the test helper's settings are
  // left out.
  mcp::testing::ProcessOptions o;
  o.program = CORVEL_PROGRAM_PATH;
  o.working_directory = vault.str();
  o.set_env("VAULT_PATH", other.str());
  mcp::testing::ChildProcess quiet(o);
  // Only the note in the working directory is found, so VAULT_PATH is not used.
  EXPECT_EQ(quiet.exchange_frame(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"extract_highlights"}})"),
            tool_reply("{\n  \"v.md\": [\n    \"in vault\"\n  ]\n}"));
  quiet.close_stdin();
  EXPECT_EQ(quiet.wait_exit(), 0);
  EXPECT_EQ(quiet.read_stderr(), "");

  o.set_env("MCP_DEBUG", "1");
  mcp::testing::ChildProcess debug(o);
  debug.close_stdin();
  EXPECT_EQ(debug.wait_exit(), 0);
  const std::vector<std::string> lines = tagged_lines(debug.read_stderr());
  ASSERT_GE(lines.size(), 2u);
  // The second tagged line must be the warning about VAULT_PATH.
  EXPECT_EQ(lines[1],
            "[Corvel Search Server] WARNING: VAULT_PATH env var is set but being ignored - using CWD instead");
}

TEST(ContentLength, OnlyTheExactFlagSelectsLineFraming) {
  TempDir vault;
  // Neither the upper-case flag nor the flag with "=1" selects line framing, so the server still
  // speaks Content-Length and accepts a tools/call without "arguments".
  Server server(vault.path(), Framing::ContentLength, std::nullopt, {"--LINE-TRANSPORT", "--line-transport=1"});
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"find_links"}})"),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"[]","type":"text"}]}})");
  EXPECT_EQ(server.finish(), 0);
}

// --- Line framing ---------------------------------------------------------

TEST(LineFraming, BlankLinesSpacesAndCrLf) {
  TempDir vault;
  // The exact flag takes effect even after another argument.
  Server server(vault.path(), Framing::Line, std::nullopt, {"first", "--line-transport"});
  auto& p = server.process();
  // Blank lines, lines of spaces and tabs, and a CR line end are all passed over, and trailing
  // spaces after the JSON are tolerated.
  p.send("\n   \n\t\r\n" R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "   \r\n");
  EXPECT_EQ(p.read_line(),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"data":null,"message":"Method not found: ping"}})");
  // The last line without "\n" is still answered.
  p.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  // Closing input after an unterminated last line still gets that line answered before the server
  // exits with 0.
  p.close_stdin();
  EXPECT_EQ(p.read_line(),
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"data":null,"message":"Method not found: ping"}})");
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(p.read_stderr(), "");
}

TEST(LineFraming, ToolCallNeedsNameAndArguments) {
  TempDir vault;
  Server server(vault.path(), Framing::Line);
  const std::string invalid =
      R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"data":null,"message":"Invalid params"}})";
  // The four shapes are: name without arguments, a non-string name, arguments without name, and no
  // params at all.
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"find_links"}})"), invalid);
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":7,"arguments":{}}})"), invalid);
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"arguments":{}}})"), invalid);
  EXPECT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})"), invalid);
  EXPECT_EQ(server.finish(), 0);
}

TEST(LineFraming, UnreadableLineEndsTheServer) {
  // Each case is a single line that cannot be read as one message, paired with the final
  // diagnostic line it must produce.
  struct Case {
    std::string line;
    std::string error;
  } cases[] = {
      {"[1]", R"(Error: "Failed to parse JSON: invalid type: sequence, expected struct Message at line 1 column 0")"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"} {})",
       R"(Error: "Failed to parse JSON: trailing characters at line 1 column 42")"},
      {R"({"id":1,"method":"ping"})", R"(Error: "Failed to parse JSON: missing field `jsonrpc` at line 1 column 24")"},
      {"not json", R"(Error: "Failed to parse JSON: expected ident at line 1 column 2")"},
  };
  for (const Case& c : cases) {
    TempDir vault;
    // Even with debug on, the diagnostic ends with the quoted error text and the exit status is 1.
    Server server(vault.path(), Framing::Line, "set");
    server.send(c.line);
    EXPECT_EQ(server.process().wait_exit(), 1) << c.line;
    const std::string err = server.process().read_stderr();
    EXPECT_TRUE(err.ends_with(c.error + "\n")) << err;
  }
}

TEST(LineFraming, NonUtf8LineEndsTheServer) {
  TempDir vault;
  Server server(vault.path(), Framing::Line);
  // A line that is not UTF-8 fails while being read, before any parsing, so the text says "Failed
  // to read line".
  server.process().send("\xFF\n");
  EXPECT_EQ(server.process().wait_exit(), 1);
  EXPECT_EQ(server.process().read_stderr(),
            "Error: \"Failed to read line: stream did not contain valid UTF-8\"\n");
}

TEST(LineFraming, WritesNoDiagnosticsOfItsOwn) {
  TempDir vault;
  Server server(vault.path(), Framing::Line, "1");
  EXPECT_FALSE(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})").empty());
  EXPECT_EQ(server.finish(), 0);
  const std::vector<std::string> lines = tagged_lines(server.process().read_stderr());
  // Line mode writes no per-message diagnostics, so with debug on only the two start-up lines are
  // tagged.
  EXPECT_EQ(lines.size(), 2u) << "the start-up lines only";
}

}  // namespace
}  // namespace lorvex::e2e
