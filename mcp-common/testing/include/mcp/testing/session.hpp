#pragma once
// A server program under test spoken to in one of its two framings
// (Content-Length frames or lines), with the request and reply texts the
// end-to-end tests of every server build:
//
//   mcp::testing::ProcessOptions opts{.program = CORVEL_PROGRAM_PATH};
//   opts.working_directory = vault.str();
//   mcp::testing::FramedSession server(mcp::testing::Framing::Line, std::move(opts));
//   EXPECT_EQ(server.call(1, "list_files", "{}"), mcp::testing::text_result_reply(1, "..."));
//   EXPECT_EQ(server.finish(), 0);

#include <chrono>
#include <string>
#include <string_view>

#include "mcp/testing/files.hpp"
#include "mcp/testing/process.hpp"

namespace mcp::testing {

enum class Framing { ContentLength, Line };

/// "ContentLength" or "Line", for test names.
[[nodiscard]] const char* framing_name(Framing framing);

/// The body of a "tools/call" request: {"jsonrpc":"2.0","id":id,"method":
/// "tools/call","params":{"name":"tool","arguments":arguments}}, `tool` put
/// between the quotes as it is and `arguments` being JSON text.
[[nodiscard]] std::string tool_call_request(int id, std::string_view tool, std::string_view arguments);

/// The reply to request `id` whose result is the single text item `text`,
/// with "isError": true when `is_error` is set.
[[nodiscard]] std::string text_result_reply(int id, std::string_view text, bool is_error = false);

/// A running server and the framing it is spoken to in.
class FramedSession {
 public:
  /// Starts `options` with HOME pointed at a scratch folder of the session and
  /// VAULT_PATH unset (the arguments, line flag included, are the caller's).
  FramedSession(Framing framing, ProcessOptions options);

  [[nodiscard]] ChildProcess& process() { return process_; }
  [[nodiscard]] Framing framing() const { return framing_; }

  /// Sends one message in the session's framing.
  void send(std::string_view body, std::chrono::milliseconds timeout = kDefaultTimeout);
  /// The next reply body ("" when none came in time, with a failure; after
  /// that, every later read fails at once: see ChildProcess).
  [[nodiscard]] std::string read(std::chrono::milliseconds timeout = kDefaultTimeout);
  /// send + read.
  [[nodiscard]] std::string exchange(std::string_view body,
                                     std::chrono::milliseconds timeout = kDefaultTimeout);
  /// The reply to tool_call_request(id, tool, arguments).
  [[nodiscard]] std::string call(int id, std::string_view tool, std::string_view arguments,
                                 std::chrono::milliseconds timeout = kDefaultTimeout);

  /// Closes standard input and returns the exit status (-1 when the program
  /// did not end in time).
  [[nodiscard]] int finish();

 private:
  static ProcessOptions with_home(ProcessOptions options, const TempDir& home);

  Framing framing_;
  TempDir home_;
  ChildProcess process_;
};

}  // namespace mcp::testing
