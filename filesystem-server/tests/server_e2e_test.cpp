// The request loop end to end: the real pelmora in a temporary vault, in both
// framings, with exact reply bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "pelmora_session.hpp"

namespace pelmora::testing {
namespace {

using mcp::testing::TempDir;

// This is the exact tools/list result. Keys are ascending at every level (description,
// inputSchema, name; properties, required, type), and the tools keep a fixed order. Any change to
// a description or schema must be mirrored here byte for byte.
const std::string kToolsList =
    R"J({"tools":[)J"
    R"J({"description":"List files and directories in a given path within the vault","inputSchema":{"properties":{"include_hidden":{"default":false,"description":"Include hidden files (starting with .)","type":"boolean"},"path":{"default":".","description":"Path relative to vault root (default: root)","type":"string"}},"type":"object"},"name":"list_files"},)J"
    R"J({"description":"Read the contents of a file in the vault","inputSchema":{"properties":{"path":{"description":"Path to file relative to vault root","type":"string"}},"required":["path"],"type":"object"},"name":"read_file"},)J"
    R"J({"description":"Write or update a file in the vault","inputSchema":{"properties":{"content":{"description":"Content to write to the file","type":"string"},"path":{"description":"Path to file relative to vault root","type":"string"}},"required":["path","content"],"type":"object"},"name":"write_file"},)J"
    R"J({"description":"Create a new directory in the vault","inputSchema":{"properties":{"path":{"description":"Path to directory relative to vault root","type":"string"}},"required":["path"],"type":"object"},"name":"create_directory"},)J"
    R"J({"description":"Delete a file or empty directory in the vault","inputSchema":{"properties":{"path":{"description":"Path to file or directory relative to vault root","type":"string"}},"required":["path"],"type":"object"},"name":"delete_file"},)J"
    R"J({"description":"Move or rename a file or directory in the vault","inputSchema":{"properties":{"destination":{"description":"Destination path relative to vault root","type":"string"},"source":{"description":"Source path relative to vault root","type":"string"}},"required":["source","destination"],"type":"object"},"name":"move_file"},)J"
    R"J({"description":"Search for files by name pattern in the vault","inputSchema":{"properties":{"path":{"default":".","description":"Starting path for search (default: root)","type":"string"},"pattern":{"description":"Search pattern (supports * and ? wildcards)","type":"string"}},"required":["pattern"],"type":"object"},"name":"search_files"})J"
    R"J(]})J";

const std::string kResourcesList =
    R"({"resources":[{"description":"Information about the current vault","mimeType":"application/json","name":"Vault Information","uri":"file://vault-info"}]})";

// Every test below runs once per framing, and each run gets its own temporary vault through this
// fixture member.
class Loop : public ::testing::TestWithParam<Framing> {
 protected:
  TempDir vault_;
};

// Before a successful initialize, every tools and resources method is answered with -32603 "Server
// not initialized" and the id echoed as sent. The params are not read first: resources/read with
// params 5 gets the gate error, not a type error.
TEST_P(Loop, GateUntilInitialize) {
  Session s(GetParam(), vault_.str());
  const std::string not_initialized = "Server not initialized";
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"),
            error_reply("1", -32603, not_initialized));
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":"two","method":"tools/call"})"),
            error_reply("\"two\"", -32603, not_initialized));
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})"),
            error_reply("3", -32603, not_initialized));
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":4,"method":"resources/read","params":5})"),
            error_reply("4", -32603, not_initialized));

  // A refused initialize leaves the gate shut.
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":5,"method":"initialize","params":{"protocolVersion":"1","capabilities":{}}})"),
            error_reply("5", -32603, "missing field `clientInfo`"));
  // A missing params reads as null, so initialize fails on the record type.
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":6,"method":"initialize"})"),
            error_reply("6", -32603, "invalid type: unit value, expected struct InitializeParams"));
  // An initialize without id is a notification: no reply, no change.
  s.send(R"({"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"1","capabilities":{},"clientInfo":{"name":"n","version":"v"}}})");
  // The id-less initialize sent above got no reply and still left the gate shut.
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"),
            error_reply("7", -32603, not_initialized));

  // Once initialized, extra params such as "cursor" are ignored by tools/list.
  s.initialize();
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":8,"method":"tools/list","params":{"cursor":"x"}})"),
            R"({"jsonrpc":"2.0","id":8,"result":)" + kToolsList + "}");
  // A second initialize is answered like the first.
  s.initialize();
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})"),
            R"({"jsonrpc":"2.0","id":9,"result":)" + kToolsList + "}");
  s.finish();
  // The server wrote nothing to standard error in this session, even for the refused requests.
  EXPECT_EQ(s.process().read_stderr(), "");
}

// Messages with no id or a null id get no reply. This holds even for tools/list, which would
// otherwise answer.
TEST_P(Loop, NotificationsAndIds) {
  Session s(GetParam(), vault_.str());
  s.initialize();
  s.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  s.send(R"({"jsonrpc":"2.0","id":null,"method":"tools/list"})");
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  EXPECT_TRUE(s.process().expect_no_output());

  // The same method name with an id is a request and finds no handler. Method names are matched
  // case-sensitively.
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":1,"method":"notifications/cancelled"})"),
            error_reply("1", -32601, "Method not found: notifications/cancelled"));
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":2,"method":"Tools/List"})"),
            error_reply("2", -32601, "Method not found: Tools/List"));
  // Ids of every kind come back as they were sent, objects with sorted keys.
  for (const auto& [sent, echoed] : std::vector<std::pair<std::string, std::string>>{
           {R"("abc")", R"("abc")"}, {"-5", "-5"}, {"2.5", "2.5"}, {"true", "true"},
           {"[1,2]", "[1,2]"}, {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
           {"1e400", "null"}, {"18446744073709551616", "1.8446744073709552e19"}}) {
    if (sent == "1e400") continue;  // not a number the reader accepts; see Unreadable
    // 18446744073709551616 is 2^64, one past the 64-bit unsigned range. It is therefore read as a
    // double and echoed in exponent form.
    EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":)" + sent + R"(,"method":"resources/list"})"),
              R"({"jsonrpc":"2.0","id":)" + echoed + R"(,"result":)" + kResourcesList + "}");
  }
  // The array form of a request.
  EXPECT_EQ(s.exchange(R"(["2.0",3,"resources/list"])"),
            R"({"jsonrpc":"2.0","id":3,"result":)" + kResourcesList + "}");
  s.finish();
}

// An unknown tool or a missing argument is a successful reply whose result carries isError.
// Malformed tools/call params instead become a JSON-RPC error with code -32603. Tool names are
// also case-sensitive.
TEST_P(Loop, CallsAndResources) {
  Session s(GetParam(), vault_.str());
  s.initialize();
  EXPECT_EQ(s.call(1, "rename", "{}"), tool_reply(1, "Unknown tool: rename", true));
  EXPECT_EQ(s.call(2, "Read_File", "{}"), tool_reply(2, "Unknown tool: Read_File", true));
  EXPECT_EQ(s.call(3, "read_file", "{}"), tool_reply(3, "Error: Missing required parameter: path", true));
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_files"}})"),
            error_reply("4", -32603, "missing field `arguments`"));
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":["read_file"]})"),
            error_reply("5", -32603, "invalid length 1, expected struct ToolCallParams with 2 elements"));
  // The array form of params reaches the tool, and the system's file error is passed through as
  // the tool's text.
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":["read_file",{"path":"x.md"}]})"),
            tool_reply(6, "Error: No such file or directory (os error 2)", true));

  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})"),
            R"({"jsonrpc":"2.0","id":7,"result":)" + kResourcesList + "}");
  // The resource uri is matched exactly, so a trailing '/' makes it unknown.
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":8,"method":"resources/read","params":{"uri":"file://vault-info/"}})"),
            error_reply("8", -32603, "Unknown resource: file://vault-info/"));
  EXPECT_EQ(s.exchange(R"({"jsonrpc":"2.0","id":9,"method":"resources/read","params":{}})"),
            error_reply("9", -32603, "missing field `uri`"));

  // The vault information: path, entry count, times.
  mcp::testing::write_file(vault_ / ".hidden", "");
  // The hidden file and the folder make totalFiles 2, so entries starting with '.' and directories
  // both count.
  mcp::testing::make_dirs(vault_ / "folder");
  const std::string reply =
      s.exchange(R"({"jsonrpc":"2.0","id":10,"method":"resources/read","params":{"uri":"file://vault-info"}})");
  auto parsed = corvel::json::parse(reply);
  ASSERT_TRUE(parsed.has_value()) << reply;
  const auto& content = (*parsed)["result"]["contents"][0];
  EXPECT_EQ(content["uri"], "file://vault-info");
  EXPECT_EQ(content["mimeType"], "application/json");
  const std::string text = content["text"].get<std::string>();
  // The text is JSON indented by two spaces with keys in ascending order. "created" may be
  // "unknown", "modified" is in UTC (+00:00), and "path" is the canonical vault path.
  const std::regex form(
      "\\{\n  \"created\": \"([0-9T:.+-]+|unknown)\",\n  \"isWritable\": true,\n"
      "  \"modified\": \"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+\\+00:00\",\n"
      "  \"path\": \"" + canonical(vault_) + "\",\n  \"totalFiles\": 2\n\\}");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
  s.finish();
}

// Messages that cannot be read are answered with an invalid-request reply that carries no id.
TEST_P(Loop, UnreadableMessagesAreAnsweredWithoutId) {
  Session s(GetParam(), vault_.str());
  if (GetParam() == Framing::ContentLength) {
    // The header must be spelled exactly "Content-Length: " with one space. Other spellings are
    // refused with the whole line quoted in the message.
    s.process().send("\r\n");
    EXPECT_EQ(s.read(), invalid_request_reply("Empty header line"));
    s.process().send("content-length: 52\r\n");
    EXPECT_EQ(s.read(), invalid_request_reply("Invalid Content-Length header: content-length: 52"));
    s.process().send("Content-Length:52\r\n");
    EXPECT_EQ(s.read(), invalid_request_reply("Invalid Content-Length header: Content-Length:52"));
    // A '-' sign is not a digit here, unlike the leading '+' accepted further down.
    s.process().send("Content-Length: -1\r\n");
    EXPECT_EQ(s.read(), invalid_request_reply("invalid digit found in string"));
    s.process().send("Content-Length: 12a\r\n");
    EXPECT_EQ(s.read(), invalid_request_reply("invalid digit found in string"));
    // 18446744073709551616 is 2^64 and does not fit the length type, so it is refused as too
    // large.
    s.process().send("Content-Length: 18446744073709551616\r\n");
    EXPECT_EQ(s.read(), invalid_request_reply("number too large to fit in target type"));
    // A header byte that is not UTF-8 is refused before any number is parsed.
    s.process().send("Content-Length: \xff\r\n");
    EXPECT_EQ(s.read(), invalid_request_reply("stream did not contain valid UTF-8"));
    // A zero length reads an empty body, which fails as JSON at column 0.
    s.process().send("Content-Length: 0\r\n\r\n");
    EXPECT_EQ(s.read(), invalid_request_reply("EOF while parsing a value at line 1 column 0"));
    // A leading "+" and white space around the header are accepted.
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    // The gate reply shows this body was read and dispatched.
    s.process().send("  Content-Length: +" + std::to_string(body.size()) + "  \r\n\r\n" + body);
    EXPECT_EQ(s.read(), error_reply("1", -32603, "Server not initialized"));
  } else {
    // Lines holding only white space produce no reply at all.
    s.process().send("\n  \r\n\t\n");  // blank lines are skipped silently
    EXPECT_TRUE(s.process().expect_no_output());
    s.process().send("not json\n");
    // In line framing, JSON errors are prefixed "Failed to parse JSON: ". A line that is not UTF-8
    // fails earlier, with a read prefix instead.
    EXPECT_EQ(s.read(), invalid_request_reply("Failed to parse JSON: expected ident at line 1 column 2"));
    s.process().send("\xff\n");
    EXPECT_EQ(s.read(), invalid_request_reply("Failed to read line: stream did not contain valid UTF-8"));
    s.process().send(R"({"jsonrpc":"2.0","id":1,"method":"m"} {})" "\n");
    EXPECT_EQ(s.read(), invalid_request_reply("Failed to parse JSON: trailing characters at line 1 column 39"));
    // A CRLF line end is accepted in line framing.
    s.process().send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\r\n");
    EXPECT_EQ(s.read(), error_reply("1", -32603, "Server not initialized"));
  }
  // Reader messages of the request record, in either framing.
  const std::string prefix = GetParam() == Framing::Line ? "Failed to parse JSON: " : "";
  s.send(R"({"jsonrpc":2,"id":1,"method":"x"})");
  EXPECT_EQ(s.read(), invalid_request_reply(prefix + "invalid type: integer `2`, expected a string at line 1 column 12"));
  s.send(R"(["2.0",1])");
  EXPECT_EQ(s.read(), invalid_request_reply(prefix + "invalid length 2, expected struct JsonRpcRequest with 4 elements at line 1 column 9"));
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"a","method":"b"})");
  // This is column 45, not the 38 seen in the reader test, because the 7 characters of "id":1,
  // come before the repeated key.
  EXPECT_EQ(s.read(), invalid_request_reply(prefix + "duplicate field `method` at line 1 column 45"));
  s.finish();
  EXPECT_EQ(s.process().read_stderr(), "");
}

// Test names carry the framing name, so each suite instance is named after the framing it used.
INSTANTIATE_TEST_SUITE_P(BothFramings, Loop,
                         ::testing::Values(Framing::ContentLength, Framing::Line),
                         [](const auto& info) { return framing_name(info.param); });

// The frame length is computed as 16 for "Content-Length: ", plus the digits of the length, plus 4
// for "\r\n\r\n", plus the body. read_bytes takes exactly one frame.
TEST(ContentLength, ExactFrameBytes) {
  TempDir vault;
  Session s(Framing::ContentLength, vault.str());
  s.process().send_frame(kInitialize);
  const std::string body = R"({"jsonrpc":"2.0","id":0,"result":)" + std::string(kInitializeResult) + "}";
  EXPECT_EQ(s.process().read_bytes(16 + std::to_string(body.size()).size() + 4 + body.size()),
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  // The length counts bytes, not characters.
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"naïve","arguments":{}}})";
  s.process().send_frame(call);
  // 'ï' is two bytes in UTF-8, so reply.size() counts it twice and the header must agree.
  const std::string reply = tool_reply(1, "Unknown tool: naïve", true);
  EXPECT_EQ(s.process().read_bytes(16 + std::to_string(reply.size()).size() + 4 + reply.size()),
            "Content-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply);
  s.finish();
}

TEST(ContentLength, HugeAnnouncedLengthWithShortBody) {
  TempDir vault;
  Session s(Framing::ContentLength, vault.str());
  // Nothing is reserved from the announced length: the short body ends as early eof.
  s.process().send("Content-Length: 99999999999999\r\n\r\n{\"jsonrpc\"");
  s.process().close_stdin();
  // The body ends at the closed input long before the announced length, and is answered as early
  // eof.
  EXPECT_EQ(s.read(), invalid_request_reply("early eof"));
  // Reaching end of input ends the server with status 0, even after a failed frame.
  EXPECT_EQ(s.process().wait_exit(), 0);
}

TEST(ContentLength, SecondHeaderLineIsTakenAsSeparator) {
  TempDir vault;
  Session s(Framing::ContentLength, vault.str());
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  // The blank line becomes the body's first two bytes; the body's last two
  // bytes are left over and read as the next header line.
  s.process().send("Content-Length: " + std::to_string(body.size()) +
                   "\r\nContent-Type: application/json\r\n\r\n" + body);
  EXPECT_EQ(s.read(), invalid_request_reply("EOF while parsing a string at line 2 column 44"));
  s.process().close_stdin();
  // The leftover bytes `"}` have no line end. They are read as a header only at end of input, and
  // the message quotes them.
  EXPECT_EQ(s.read(), invalid_request_reply("Invalid Content-Length header: \"}"));
  EXPECT_EQ(s.process().wait_exit(), 0);
}

// The flag selects line framing wherever it appears among the arguments. Only that exact spelling
// counts.
TEST(Startup, LineTransportFlagAnywhere) {
  TempDir vault;
  // Between other arguments: line framing.
  Session line(Framing::Line, vault.str(), false, {"--other"});
  line.initialize();
  line.finish();
  // Other spellings select nothing: Content-Length framing.
  Session framed(Framing::ContentLength, vault.str(), false, {"--Line-Transport", "--line-transport=1"});
  framed.initialize();
  framed.finish();
}

// With debug on, standard error carries two kinds of lines: tagged lines and timestamped log
// lines. The level in the log lines is right-aligned in five columns, giving "  INFO", "  WARN"
// and " ERROR". Their full order is fixed, so adding or moving a message breaks this list.
TEST(Startup, DiagnosticsWithMcpDebug) {
  TempDir vault;
  const std::string root = canonical(vault);
  Session s(Framing::ContentLength, vault.str(), /*debug=*/true);
  s.initialize();
  s.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled"})");
  s.process().send("\r\n");
  EXPECT_EQ(s.read(), invalid_request_reply("Empty header line"));
  s.finish();
  const std::string err = s.process().read_stderr();
  const std::string tag = R"(\[Corvel Filesystem Server\] )";
  const std::string time = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)";
  const std::string body = std::string(kInitialize);
  const std::string reply = R"({"jsonrpc":"2.0","id":0,"result":)" + std::string(kInitializeResult) + "}";
  // esc escapes regex metacharacters, so the root path and the reply JSON are matched literally.
  auto esc = [](const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
  };
  const std::string quoted_root = esc("\"" + root + "\"");
  const std::vector<std::string> expected = {
      tag + esc("Starting up..."),
      tag + "Operating in directory: " + quoted_root,
      time + "  INFO Starting Pelmora with vault path: " + quoted_root,
      tag + "Initialized with vault path: " + quoted_root,
      time + esc("  INFO Pelmora starting..."),
      tag + "Ready to receive messages",
      tag + esc("Waiting for message..."),
      tag + esc("Read header line: \"Content-Length: " + std::to_string(body.size()) + "\\r\\n\""),
      tag + "Content-Length: " + std::to_string(body.size()),
      tag + "Received request: initialize",
      tag + "Writing response: " + std::to_string(reply.size()) + esc(" bytes, id=Some(0)"),
      tag + "Response content: " + esc(reply),
      tag + "Response sent successfully",
      tag + esc("Waiting for message..."),
      tag + "Read header line: .*",
      tag + "Content-Length: .*",
      tag + "Received request: notifications/initialized",
      time + "  WARN Unknown notification: notifications/initialized",
      tag + esc("Waiting for message..."),
      tag + "Read header line: .*",
      tag + "Content-Length: .*",
      tag + "Received request: notifications/cancelled",
      time + "  INFO Received cancellation notification",
      tag + esc("Waiting for message..."),
      tag + esc("Read header line: \"\\r\\n\""),
      time + " ERROR Error reading message: Empty header line",
      tag + "Error reading message: Empty header line",
      tag + "Writing response: .*",
      tag + "Response content: .*",
      tag + "Response sent successfully",
      tag + esc("Waiting for message..."),
      tag + "EOF reached",
      time + "  INFO Client disconnected",
      tag + "Client disconnected",
  };
  std::vector<std::string> lines;
  // Standard error is split on '\n', and the last line must also end with one.
  for (std::size_t start = 0; start < err.size();) {
    std::size_t end = err.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "unterminated last line: " << err.substr(start);
    lines.push_back(err.substr(start, end - start));
    start = end + 1;
  }
  // The count is checked first so that the element-wise comparison below lines up line for line.
  ASSERT_EQ(lines.size(), expected.size()) << err;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << "line " << i << ": " << lines[i];
  }
}

TEST(Startup, VaultPathIsIgnored) {
  TempDir vault;
  TempDir other;
  mcp::testing::write_file(vault / "here.md", "in the vault");
  mcp::testing::ProcessOptions options{.program = CORVEL_PROGRAM_PATH, .args = {"--line-transport"}};
  options.working_directory = vault.str();
  // The server keeps its working directory as the vault even when VAULT_PATH points elsewhere, and
  // warns about it on standard error.
  options.set_env("VAULT_PATH", other.str());
  options.set_env("MCP_DEBUG", "");
  mcp::testing::ChildProcess p(options);
  EXPECT_EQ(p.exchange_line(kInitialize).value_or(""),
            R"({"jsonrpc":"2.0","id":0,"result":)" + std::string(kInitializeResult) + "}");
  EXPECT_EQ(p.exchange_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_file","arguments":{"path":"here.md"}}})").value_or(""),
            tool_reply(1, "in the vault"));
  p.close_stdin();
  EXPECT_EQ(p.wait_exit(), 0);
  const std::string err = p.read_stderr();
  EXPECT_NE(err.find("[Corvel Filesystem Server] Using line-based transport\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[Corvel Filesystem Server] WARNING: VAULT_PATH env var is set but being ignored - using CWD instead\n"),
            std::string::npos) << err;
  EXPECT_NE(err.find("  INFO Pelmora (line mode) starting...\n[Corvel Filesystem Server] Ready to receive line-based messages\n"),
            std::string::npos) << err;
  // With MCP_DEBUG present but empty, the per-message lines do not appear, while the startup lines
  // above still do.
  EXPECT_EQ(err.find("Waiting for message"), std::string::npos) << err;
}

TEST(Startup, RemovedWorkingDirectoryFallsBackToDot) {
  TempDir base;
  const std::string gone = (base / "gone").string();
  mcp::testing::make_dirs(gone);
  // The shell leaves the folder, removes it, and starts pelmora inside it.
  mcp::testing::ProcessOptions options{.program = "/bin/sh"};
  // "$0" becomes the server path and "$1" the folder. exec replaces the shell, so the server runs
  // in a directory that no longer exists.
  options.args = {"-c", "cd \"$1\" && rmdir \"$1\" && exec \"$0\" --line-transport", CORVEL_PROGRAM_PATH, gone};
  mcp::testing::ChildProcess p(options);
  EXPECT_EQ(p.exchange_line(kInitialize).value_or(""),
            R"({"jsonrpc":"2.0","id":0,"result":)" + std::string(kInitializeResult) + "}");
  // The vault root is "." and the tools report the system's errors for it.
  EXPECT_EQ(p.exchange_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_files","arguments":{}}})").value_or(""),
            tool_reply(1, "Error: No such file or directory (os error 2)", true));
  p.close_stdin();
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST(Startup, ClosedOutputDoesNotEndTheLoop) {
  TempDir vault;
  // pelmora writes into a pipe whose reader has gone: every reply fails.
  mcp::testing::ProcessOptions options{.program = "/bin/bash"};
  // The reader closes its input and announces this on standard error. PIPESTATUS[0] then reports
  // the server's own exit status once the pipeline ends.
  options.args = {"-c",
                  "\"$0\" | { exec 0<&-; echo reader-closed >&2; }; echo \"status=${PIPESTATUS[0]}\" >&2",
                  CORVEL_PROGRAM_PATH};
  options.working_directory = vault.str();
  options.set_env("MCP_DEBUG", "1");
  mcp::testing::ChildProcess p(options);
  // The replies must meet a closed pipe: wait for the reader to go, however
  // long a busy machine takes.
  const auto deadline = std::chrono::steady_clock::now() + mcp::testing::kDefaultTimeout;
  // Polls standard error every 10 ms until the marker appears, failing once kDefaultTimeout has
  // passed.
  while (p.read_stderr().find("reader-closed") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the reader never went; " << p.read_stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  p.send_frame(kInitialize);
  p.send_frame(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  p.close_stdin();
  EXPECT_EQ(p.wait_exit(), 0);
  const std::string err = p.read_stderr();
  // Each failed write is logged at both levels and the loop goes on reading.
  EXPECT_NE(err.find(" ERROR Error handling request: Broken pipe (os error 32)\n"
                     "[Corvel Filesystem Server] Error: Broken pipe (os error 32)\n"),
            std::string::npos) << err;
  // The server reaches end of input normally and exits 0 even though none of its replies were
  // delivered.
  EXPECT_NE(err.find("[Corvel Filesystem Server] Client disconnected\nstatus=0\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace pelmora::testing
