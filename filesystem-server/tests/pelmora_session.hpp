#pragma once
// A running pelmora in a temporary vault, spoken to in one of its framings.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvel/json.hpp"
#include "mcp/testing/files.hpp"
#include "mcp/testing/process.hpp"
#include "mcp/testing/session.hpp"

namespace pelmora::testing {

using mcp::testing::Framing;
using mcp::testing::framing_name;

/// The initialize request every session sends first.
inline constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";

inline constexpr std::string_view kInitializeResult =
    R"({"capabilities":{"resources":{},"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"norvane-filesystem-corvel","version":"1.0.0"}})";

/// pelmora started in a vault: send, read, exchange and call as every
/// framed session, plus the initialize handshake.
class Session : public mcp::testing::FramedSession {
 public:
  /// Starts pelmora in `vault` (HOME pointed at a scratch folder).
  Session(Framing framing, const std::string& vault, bool debug = false,
          std::vector<std::string> extra_args = {})
      : FramedSession(framing, options(framing, vault, debug, std::move(extra_args))) {}

  /// Initializes and checks the reply.
  void initialize() {
    EXPECT_EQ(exchange(kInitialize),
              R"({"jsonrpc":"2.0","id":0,"result":)" + std::string(kInitializeResult) + "}");
  }

  /// Ends the input and expects a clean exit.
  void finish() { EXPECT_EQ(FramedSession::finish(), 0); }

 private:
  static mcp::testing::ProcessOptions options(Framing framing, const std::string& vault, bool debug,
                                              std::vector<std::string> extra_args) {
    mcp::testing::ProcessOptions options{.program = CORVEL_PROGRAM_PATH};
    if (framing == Framing::Line) options.args.push_back("--line-transport");
    for (auto& arg : extra_args) options.args.push_back(std::move(arg));
    options.working_directory = vault;
    if (debug) options.set_env("MCP_DEBUG", "1");
    return options;
  }
};

/// The reply of a tool call whose result text is `text`.
inline std::string tool_reply(int id, std::string_view text, bool is_error = false) {
  return mcp::testing::text_result_reply(id, text, is_error);
}

/// The error reply with `id` (JSON text), `code` and `message`.
inline std::string error_reply(std::string_view id, int code, std::string_view message) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":)" + std::to_string(code) +
         R"(,"message":)" + corvel::json::write_string(message) + "}}";
}

/// The -32600 reply to an unreadable message: no "id" at all.
inline std::string invalid_request_reply(std::string_view message) {
  return R"({"jsonrpc":"2.0","error":{"code":-32600,"message":)" +
         corvel::json::write_string("Invalid request: " + std::string(message)) + "}}";
}

/// `text` with each "@" replaced by `path`: one reply or argument text for
/// many paths.
inline std::string with_path(std::string_view text, std::string_view path) {
  std::string out;
  for (const char c : text) {
    if (c == '@') {
      out += path;
    } else {
      out += c;
    }
  }
  return out;
}

/// The canonical path of a fresh temporary folder (the vault root as the server sees it).
inline std::string canonical(const mcp::testing::TempDir& dir) {
  return std::filesystem::canonical(dir.path()).string();
}

}  // namespace pelmora::testing
