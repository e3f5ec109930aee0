// The tandrel program end to end: framed JSON-RPC over pipes, exact replies,
// exit statuses and standard error.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "mcp/testing/files.hpp"
#include "mcp/testing/process.hpp"
#include "mcp/testing/session.hpp"
#include "test_env.hpp"

namespace tandrel {
namespace {

using mcp::testing::ChildProcess;
using mcp::testing::ProcessOptions;
using mcp::testing::TempDir;
using testing::git;
using testing::git_line;

// Replies are compared as exact bytes, so key order (alphabetical at every level here) and the
// absence of spaces are part of what these constants check.
constexpr std::string_view kInitialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
constexpr std::string_view kInitializeReply =
    R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"resources":{},"tools":{}},)"
    R"("protocolVersion":"2025-06-18","serverInfo":{"name":"norvane-git-corvel","version":"1.0.0"}}})";
// ping is not a handled method, so it draws a -32601 error; the tests use it as a probe that gets
// a reply and touches no repository.
constexpr std::string_view kPing = R"({"jsonrpc":"2.0","id":5,"method":"ping"})";
constexpr std::string_view kPingReply =
    R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found: ping"}})";

// The length counts the bytes of the body, so frame(kPing) starts with "Content-Length: 40", then
// a blank line, then the 40-byte body.
std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

class TandrelServerTest : public ::testing::Test {
 protected:
  // The private home is set in this process before any ChildProcess starts, so the server inherits
  // HOME, XDG_CONFIG_HOME and GIT_CONFIG_NOSYSTEM that point at the test configuration.
  void SetUp() override { testing::test_home(); }

  // Both the working directory and VAULT_PATH name the temporary vault. NO_COLOR is removed so
  // each test starts from the same colour setting; the diagnostics test sets it on purpose.
  ProcessOptions options() {
    ProcessOptions o{.program = CORVEL_PROGRAM_PATH};
    o.working_directory = vault.str();
    o.set_env("VAULT_PATH", vault.str());
    o.unset_env("NO_COLOR");
    return o;
  }
  // Ends the session cleanly and checks that nothing reached standard error.
  static void finish_quietly(ChildProcess& server) {
    // Closing standard input ends the session; a clean end must give status 0 and leave standard
    // error empty.
    server.close_stdin();
    EXPECT_EQ(server.wait_exit(), 0);
    EXPECT_EQ(server.read_stderr(), "");
  }
  static std::string call(int id, std::string_view tool, std::string_view arguments) {
    return mcp::testing::tool_call_request(id, tool, arguments);
  }
  // escaped_text is already a JSON string literal with its quotes. The tool's result is serialized
  // to JSON and that text is embedded as a string, so a string result such as Staged files:
  // note.md appears with escaped quotes around it.
  static std::string text_reply(int id, std::string_view escaped_text) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"result":{"content":[{"text":)" + std::string(escaped_text) + R"(,"type":"text"}]}})";
  }
  // Every tool failure uses code -32603; message is pasted in unescaped, so callers pass only text
  // that needs no JSON escaping.
  static std::string error_reply(int id, std::string_view message) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"error":{"code":-32603,"message":")" + std::string(message) + R"("}})";
  }

  // A fresh temporary folder for each test; it serves as the vault and as the child's working
  // directory.
  TempDir vault;
};

TEST_F(TandrelServerTest, AnswersInitializeAndListsTools) {
  ChildProcess server(options());
  EXPECT_EQ(server.exchange_frame(kInitialize), kInitializeReply);
  // Any jsonrpc text, no params, any number of times.
  EXPECT_EQ(server.exchange_frame(R"({"jsonrpc":"1.0","id":1,"method":"initialize"})"), kInitializeReply);
  // The tool list is fixed in order and content, and within each schema the keys appear sorted, as
  // the byte-for-byte comparison requires.
  const std::string tools_reply =
      R"x({"jsonrpc":"2.0","id":2,"result":{"tools":[)x"
      R"x({"description":"Get the current git status of the vault","inputSchema":{"properties":{},"type":"object"},"name":"git_status"},)x"
      R"x({"description":"Stage files for commit","inputSchema":{"properties":{"files":{"description":"Files to stage (use \".\" for all files)","items":{"type":"string"},"type":"array"}},"required":["files"],"type":"object"},"name":"git_add"},)x"
      R"x({"description":"Create a commit with staged changes","inputSchema":{"properties":{"message":{"description":"Commit message","type":"string"}},"required":["message"],"type":"object"},"name":"git_commit"},)x"
      R"x({"description":"Show differences in files","inputSchema":{"properties":{"file":{"description":"Specific file to show diff for","type":"string"},"staged":{"default":false,"description":"Show staged changes instead of unstaged","type":"boolean"}},"type":"object"},"name":"git_diff"},)x"
      R"x({"description":"Show commit history","inputSchema":{"properties":{"limit":{"default":10,"description":"Number of commits to show","type":"number"},"oneline":{"default":true,"description":"Show in compact format","type":"boolean"}},"type":"object"},"name":"git_log"},)x"
      R"x({"description":"List or create branches","inputSchema":{"properties":{"checkout":{"description":"Branch to checkout","type":"string"},"create":{"description":"Name of branch to create","type":"string"},"list":{"default":true,"description":"List all branches","type":"boolean"}},"type":"object"},"name":"git_branch"},)x"
      R"x({"description":"Push commits to remote repository","inputSchema":{"properties":{"branch":{"description":"Branch to push (default: current branch)","type":"string"},"remote":{"default":"origin","description":"Remote name","type":"string"}},"type":"object"},"name":"git_push"},)x"
      R"x({"description":"Pull changes from remote repository","inputSchema":{"properties":{"branch":{"description":"Branch to pull","type":"string"},"remote":{"default":"origin","description":"Remote name","type":"string"}},"type":"object"},"name":"git_pull"},)x"
      R"x({"description":"Initialize a new git repository in the vault","inputSchema":{"properties":{},"type":"object"},"name":"git_init"},)x"
      R"x({"description":"Stash or restore uncommitted changes","inputSchema":{"properties":{"action":{"default":"save","description":"Stash action to perform","enum":["save","pop","list"],"type":"string"},"message":{"description":"Message for stash save","type":"string"}},"type":"object"},"name":"git_stash"})x"
      R"x(]}})x";
  EXPECT_EQ(server.exchange_frame(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"), tools_reply);
  // params set to null is treated like no params.
  EXPECT_EQ(server.exchange_frame(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":null})"), tools_reply);
  EXPECT_EQ(server.exchange_frame(kPing), kPingReply);
  // Method names match case-sensitively, and a string id is echoed back unchanged in the error.
  EXPECT_EQ(server.exchange_frame(R"({"jsonrpc":"2.0","id":"x","method":"Tools/List"})"),
            R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"Method not found: Tools/List"}})");
  finish_quietly(server);
}

TEST_F(TandrelServerTest, LeavesNotificationsResponsesAndUnreadableMessagesUnanswered) {
  ChildProcess server(options());
  // Each body is read and dropped without a reply: a notification without id, a response, a
  // non-string method, a batch array, a duplicate id key, a missing jsonrpc member, trailing text
  // after the object, and text that is not JSON.
  for (std::string_view body : {
           R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
           R"({"jsonrpc":"2.0","id":7,"result":null})",
           R"({"jsonrpc":"2.0","id":1,"method":5,"params":{}})",
           R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
           R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})",
           R"({"id":1,"method":"ping"})",
           R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)",
           "{not json",
       }) {
    server.send_frame(body);
  }
  EXPECT_TRUE(server.expect_no_output());
  // The ping afterwards shows that the loop kept running and that none of the dropped messages
  // left a reply queued.
  EXPECT_EQ(server.exchange_frame(kPing), kPingReply);
  finish_quietly(server);
}

TEST_F(TandrelServerTest, ReadsLenientHeaderBlocks) {
  const std::string body(kPing);
  const std::string n = std::to_string(body.size());
  // Each form must yield the ping reply: any letter case, spaces around the colon and the value, a
  // leading plus sign, bare line feeds, unrelated headers and lines without a colon, a repeated
  // Content-Length where the last one (40) wins over 3, and blank or whitespace-only lines around
  // the length line.
  const std::string headers[] = {
      "Content-Length: " + n + "\r\n\r\n",
      "content-length:" + n + "\r\n\r\n",
      "CONTENT-LENGTH : " + n + " \r\n\r\n",
      "Content-Length: +" + n + "\r\n\r\n",
      "Content-Length: " + n + "\n\n",
      "Content-Type: application/json\r\nno colon here\r\nContent-Length: " + n + "\r\n\r\n",
      "Content-Length: 3\r\nContent-Length: " + n + "\r\n\r\n",
      "\r\n   \r\nContent-Length: " + n + "\r\n \t \r\n",
  };
  ChildProcess server(options());
  // One server reads every variant in turn, so each variant must also leave the stream positioned
  // exactly at the next header.
  for (const auto& header : headers) {
    server.send(header + body);
    EXPECT_EQ(server.read_frame(), kPingReply) << header;
  }
  finish_quietly(server);
}

TEST_F(TandrelServerTest, DropsBlocksWithoutAUsableLength) {
  ChildProcess server(options());
  // Lengths refused: negative, hexadecimal, followed by words, empty, zero, and a value too large
  // for a 64-bit count.
  for (std::string_view length : {"-5", "0x34", "41 bytes", "", "0", "18446744073709551616"}) {
    // The block is dropped at the blank line; the body that follows is then
    // read as one more (ignored) header line of the next block.
    server.send("Content-Length: " + std::string(length) + "\r\n\r\n" + std::string(kPing) + "\r\n");
  }
  // A block with no Content-Length at all is dropped too; after it, nothing may have been written.
  server.send("X-Other: 1\r\n\r\n");
  EXPECT_TRUE(server.expect_no_output());
  // A well-formed frame still gets its reply, which shows that the dropped blocks left the reader
  // in step.
  server.send(frame(kPing));
  EXPECT_EQ(server.read_frame(), kPingReply);
  finish_quietly(server);
}

TEST_F(TandrelServerTest, EndOfInputInsideAHeaderBlockIsAcleanEnd) {
  ChildProcess server(options());
  // Input ends after two header lines and no blank line; the server treats this like a normal end
  // and exits 0 quietly.
  server.send("Content-Type: x\r\nContent-Length: 10\r\n");
  finish_quietly(server);
}

TEST_F(TandrelServerTest, EndOfInputInsideABodyFails) {
  ChildProcess server(options());
  // The length parses as a number but far exceeds the bytes that follow, so input ends inside the
  // body; this gives status 1 and the read error on standard error.
  server.send("Content-Length: 18446744073709551615\r\n\r\n{\"jsonrpc\"");
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 1);
  EXPECT_EQ(server.read_stderr(), "Error: Custom { kind: UnexpectedEof, error: \"early eof\" }\n");
}

TEST_F(TandrelServerTest, HeaderLineThatIsNotUtf8Fails) {
  ChildProcess server(options());
  // A byte that cannot be part of UTF-8 in a header line stops the server with status 1; only the
  // Error: prefix of the message is pinned down.
  server.send("Content-Length: 5\xff\r\n\r\n");
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 1);
  EXPECT_TRUE(server.read_stderr().starts_with("Error: ")) << server.read_stderr();
}

TEST_F(TandrelServerTest, ClosedOutputEndsTheLoopWithStatusOne) {
  // The server runs under sh with its standard output piped into true, which exits at once.
  // CORVEL_PROGRAM_PATH is passed as $0, and the server's status is echoed to standard error after
  // it stops.
  ProcessOptions o = options();
  o.program = "/bin/sh";
  // The reader of the server's output ends at once; the server's status is
  // reported on standard error.
  o.args = {"-c", "(\"$0\"; echo \"status=$?\" >&2) | true", CORVEL_PROGRAM_PATH};
  ChildProcess shell(o);
  // Until the reader has gone and a reply has met the closed pipe, however
  // long a busy machine takes to get there.
  const auto deadline = std::chrono::steady_clock::now() + mcp::testing::kDefaultTimeout;
  // Each pass sends one more initialize. The first reply written after true has exited meets the
  // closed pipe and ends the server, and only then does the status line appear.
  while (shell.read_stderr().find("status=") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "no reply met the closed pipe; standard error: " << shell.read_stderr();
    shell.send_frame(kInitialize);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  shell.close_stdin();
  // The shell's own status is that of the pipeline's last command, true, so it is 0 whatever the
  // server's status.
  EXPECT_EQ(shell.wait_exit(), 0);
  const std::string err = shell.read_stderr();
  // The BrokenPipe error (code 32) is the failed write, and status=1 is the server's exit status
  // as reported by the shell.
  EXPECT_NE(err.find("Error: Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }\n"),
            std::string::npos) << err;
  EXPECT_NE(err.find("status=1\n"), std::string::npos) << err;
}

TEST_F(TandrelServerTest, DiagnosticsOnlyWithMcpDebug) {
  ProcessOptions o = options();
  // MCP_DEBUG is set but empty, and its presence alone turns diagnostics on; NO_COLOR=1 keeps
  // escape codes out of standard error.
  o.set_env("MCP_DEBUG", "");
  o.set_env("NO_COLOR", "1");
  ChildProcess server(o);
  // The notification fails to parse and gets no reply; it is what produces the parse-failure lines
  // checked below.
  server.send_frame(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(server.exchange_frame(kPing), kPingReply);
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0);
  const std::string err = server.read_stderr();
  // Each diagnostic comes in two forms, a bracketed plain line and a levelled one. Column 54 is
  // the notification's closing brace, since its body is 54 bytes long.
  for (const std::string& line : {
           "[Corvel Git Server] Starting with vault path: " + vault.str() + "\n",
           std::string(" INFO Starting Tandrel with vault path: ") + vault.str() + "\n",
           std::string("[Corvel Git Server] Received message: ") + std::string(kPing) + "\n",
           std::string("[Corvel Git Server] Failed to parse message: data did not match any variant "
                       "of untagged enum MessageBody at line 1 column 54\n"),
           std::string("ERROR Failed to parse message: data did not match"),
           std::string("[Corvel Git Server] Sent response: ") + std::string(kPingReply) + "\n",
           std::string("DEBUG Sent response: "),
           std::string("[Corvel Git Server] Client disconnected\n"),
       }) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "\nin:\n" << err;
  }
  // No ESC byte anywhere means no colour codes were written while NO_COLOR was set.
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;

  o.unset_env("NO_COLOR");
  // Without NO_COLOR, even a session that ends at once writes coloured startup lines.
  ChildProcess coloured(o);
  coloured.close_stdin();
  EXPECT_EQ(coloured.wait_exit(), 0);
  EXPECT_NE(coloured.read_stderr().find('\x1b'), std::string::npos);
}

TEST_F(TandrelServerTest, ToolCallsEndToEnd) {
  ChildProcess server(options());
  // git_init accepts null arguments, and the reply's text is the JSON form of the result string.
  EXPECT_EQ(server.exchange_frame(call(1, "git_init", "null")),
            text_reply(1, R"("\"Initialized git repository with default .gitignore\"")"));
  mcp::testing::write_file(vault / "note.md", "# Note\n");
  EXPECT_EQ(server.exchange_frame(call(2, "git_add", R"({"files":["note.md"]})")),
            text_reply(2, R"("\"Staged files: note.md\"")"));
  // The commit result is an object printed with two-space indents and sorted keys, and its hash
  // must equal git's own HEAD.
  const auto committed = server.exchange_frame(call(3, "git_commit", R"({"message":"Add note"})"));
  const std::string head = git_line(vault.path(), "rev-parse HEAD");
  EXPECT_EQ(committed, text_reply(3, R"("{\n  \"branch\": \"main\",\n  \"commit\": \")" + head +
                                         R"(\",\n  \"summary\": {\n    \"changes\": 1,\n)"
                                         R"(    \"deletions\": 0,\n    \"insertions\": 1\n  }\n}")"));
  // Only note.md was staged and committed, so the .gitignore written by git_init shows under both
  // created and untracked.
  EXPECT_EQ(server.exchange_frame(call(4, "git_status", "[]")),
            text_reply(4, R"("{\n  \"ahead\": 0,\n  \"behind\": 0,\n  \"branch\": \"main\",\n)"
                          R"(  \"conflicted\": [],\n  \"created\": [\n    \".gitignore\"\n  ],\n)"
                          R"(  \"deleted\": [],\n  \"modified\": [],\n  \"renamed\": [],\n)"
                          R"(  \"staged\": [],\n  \"untracked\": [\n    \".gitignore\"\n  ]\n}")"));
  // The default log form is one line per commit: the first seven hash characters, then the
  // subject.
  EXPECT_EQ(server.exchange_frame(call(5, "git_log", "{}")),
            text_reply(5, "\"\\\"" + head.substr(0, 7) + " Add note\\\"\""));
  EXPECT_EQ(git_line(vault.path(), "log --format=%s"), "Add note");

  // The vault has no remote, so the push stops while looking up origin, and libgit2's class and
  // code are appended to the message.
  EXPECT_EQ(server.exchange_frame(call(6, "git_push", "{}")),
            error_reply(6, "Tool execution error: Failed to find remote origin: remote 'origin' does not "
                           "exist; class=Config (7); code=NotFound (-3)"));
  // Stash actions match case-sensitively.
  EXPECT_EQ(server.exchange_frame(call(7, "git_stash", R"({"action":"Pop"})")),
            error_reply(7, "Tool execution error: Unknown stash action: Pop"));
  EXPECT_EQ(server.exchange_frame(call(8, "git_add", "null")),
            error_reply(8, "Tool execution error: Invalid arguments: invalid type: null, expected struct GitAddArgs"));
  // tools/call with null params gives an empty tool name, which is unknown.
  EXPECT_EQ(server.exchange_frame(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":null})"),
            error_reply(9, "Tool execution error: Unknown tool: "));
  // Without arguments, git_log uses its defaults and gives the same answer as the call with {}.
  EXPECT_EQ(server.exchange_frame(R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"git_log"}})"),
            text_reply(10, "\"\\\"" + head.substr(0, 7) + " Add note\\\"\""));
  finish_quietly(server);
}

TEST_F(TandrelServerTest, VaultPathDefaultsToTheWorkingDirectory) {
  git(vault.path(), "init -q");
  // Without VAULT_PATH the server uses its working directory, which options() sets to the vault.
  ProcessOptions o = options();
  o.unset_env("VAULT_PATH");
  ChildProcess server(o);
  // A repository with no commit has no branches and an empty current name.
  EXPECT_EQ(server.exchange_frame(call(1, "git_branch", "{}")),
            text_reply(1, R"("{\n  \"all\": [],\n  \"branches\": [],\n  \"current\": \"\"\n}")"));
  finish_quietly(server);
}

TEST_F(TandrelServerTest, CommitWithoutIdentityFails) {
  git(vault.path(), "init -q");
  ProcessOptions o = options();
  // Only the child's HOME and XDG_CONFIG_HOME point at the empty home, so the server finds no user
  // name or e-mail; it still inherits GIT_CONFIG_NOSYSTEM.
  o.set_env("HOME", testing::empty_home().string());
  o.set_env("XDG_CONFIG_HOME", testing::empty_home().string());
  ChildProcess server(o);
  const auto reply = server.exchange_frame(call(1, "git_commit", R"({"message":"m"})"));
  // ASSERT stops the test when no reply came, before the reply is dereferenced.
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->starts_with(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Tool execution error: Failed to get signature: )"))
      << *reply;
  finish_quietly(server);
}

}  // namespace
}  // namespace tandrel
