#pragma once
// A running pelmora in a temporary vault, spoken to in one of its framings.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/json.hpp"
#include "mcp/testing/files.hpp"
#include "mcp/testing/process.hpp"

namespace pelmora::testing {

enum class Framing { ContentLength, Line };

inline const char* framing_name(Framing f) {
  return f == Framing::ContentLength ? "ContentLength" : "Line";
}

/// The initialize request every session sends first.
inline constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";

inline constexpr std::string_view kInitializeResult =
    R"({"capabilities":{"resources":{},"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"norvane-filesystem-corvel","version":"1.0.0"}})";

class Session {
 public:
  /// Starts pelmora in `vault` (HOME pointed at a scratch folder).
  Session(Framing framing, const std::string& vault, bool debug = false,
          std::vector<std::string> extra_args = {})
      : framing_(framing) {
    mcp::testing::ProcessOptions options{.program = CORVEL_PROGRAM_PATH};
    if (framing == Framing::Line) options.args.push_back("--line-transport");
    for (auto& arg : extra_args) options.args.push_back(std::move(arg));
    options.working_directory = vault;
    options.set_env("HOME", home_.str());
    options.unset_env("VAULT_PATH");
    if (debug) options.set_env("MCP_DEBUG", "1");
    process_ = std::make_unique<mcp::testing::ChildProcess>(options);
  }

  mcp::testing::ChildProcess& process() { return *process_; }

  /// Sends one message in the session's framing.
  void send(std::string_view body) {
    if (framing_ == Framing::ContentLength) {
      process_->send_frame(body);
    } else {
      process_->send_line(body);
    }
  }

  /// The next reply body ("" when none came).
  std::string read() {
    auto reply = framing_ == Framing::ContentLength ? process_->read_frame() : process_->read_line();
    return reply.value_or("");
  }

  std::string exchange(std::string_view body) {
    send(body);
    return read();
  }

  /// Initializes and checks the reply.
  void initialize() {
    EXPECT_EQ(exchange(kInitialize),
              R"({"jsonrpc":"2.0","id":0,"result":)" + std::string(kInitializeResult) + "}");
  }

  /// The reply to tools/call `name` with `arguments` (JSON text), id `id`.
  std::string call(int id, std::string_view name, std::string_view arguments) {
    return exchange(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                    R"(,"method":"tools/call","params":{"name":")" + std::string(name) +
                    R"(","arguments":)" + std::string(arguments) + "}}");
  }

  /// Ends the input and expects a clean exit.
  void finish() {
    process_->close_stdin();
    EXPECT_EQ(process_->wait_exit(), 0);
  }

 private:
  Framing framing_;
  mcp::testing::TempDir home_;
  std::unique_ptr<mcp::testing::ChildProcess> process_;
};

/// The reply of a tool call whose result text is `text`.
inline std::string tool_reply(int id, std::string_view text, bool is_error = false) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"content":[{"text":)" +
         mcp::json::write_string(text) + R"(,"type":"text"}])" + (is_error ? R"(,"isError":true)" : "") +
         "}}";
}

/// The error reply with `id` (JSON text), `code` and `message`.
inline std::string error_reply(std::string_view id, int code, std::string_view message) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":)" + std::to_string(code) +
         R"(,"message":)" + mcp::json::write_string(message) + "}}";
}

/// The -32600 reply to an unreadable message: no "id" at all.
inline std::string invalid_request_reply(std::string_view message) {
  return R"({"jsonrpc":"2.0","error":{"code":-32600,"message":)" +
         mcp::json::write_string("Invalid request: " + std::string(message)) + "}}";
}

/// The canonical path of a fresh temporary folder (the vault root as the server sees it).
inline std::string canonical(const mcp::testing::TempDir& dir) {
  return std::filesystem::canonical(dir.path()).string();
}

}  // namespace pelmora::testing
