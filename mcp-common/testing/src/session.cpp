/*
 * Builds JSON-RPC texts for tool calls and text results, and wraps a ChildProcess in
 * FramedSession. The session sends and reads every message either as a Content-Length frame or as
 * a newline-ended line, depending on the Framing chosen at construction. It starts the process
 * with HOME set to its own temporary directory and VAULT_PATH removed.
 */
#include "mcp/testing/session.hpp"

#include <utility>

#include "corvel/json.hpp"

namespace mcp::testing {

const char* framing_name(Framing framing) {
  return framing == Framing::ContentLength ? "ContentLength" : "Line";
}

// Tool and arguments are inserted verbatim, so arguments must already be JSON text: id 3, "echo",
// "{}" gives
// {"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{}}}.
std::string tool_call_request(int id, std::string_view tool, std::string_view arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
         std::string(tool) + R"(","arguments":)" + std::string(arguments) + "}}";
}

// Unlike the tool name above, the text is escaped with write_string; "isError":true is added only
// for an error.
std::string text_result_reply(int id, std::string_view text, bool is_error) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"content":[{"text":)" +
         corvel::json::write_string(text) + R"(,"type":"text"}])" + (is_error ? R"(,"isError":true)" : "") + "}}";
}

// These changes are appended after the caller's, so they override any HOME or VAULT_PATH the
// caller set.
ProcessOptions FramedSession::with_home(ProcessOptions options, const TempDir& home) {
  options.set_env("HOME", home.str());
  options.unset_env("VAULT_PATH");
  return options;
}

// home_ is used while process_ is initialised, so it must be declared before process_ in the
// class.
FramedSession::FramedSession(Framing framing, ProcessOptions options)
    : framing_(framing), process_(with_home(std::move(options), home_)) {}

void FramedSession::send(std::string_view body, std::chrono::milliseconds timeout) {
  if (framing_ == Framing::ContentLength) {
    process_.send_frame(body, timeout);
  } else {
    process_.send_line(body, timeout);
  }
}

std::string FramedSession::read(std::chrono::milliseconds timeout) {
  auto reply = framing_ == Framing::ContentLength ? process_.read_frame(timeout) : process_.read_line(timeout);
  // A missing reply becomes an empty string; ChildProcess has already reported why.
  return reply.value_or("");
}

std::string FramedSession::exchange(std::string_view body, std::chrono::milliseconds timeout) {
  send(body, timeout);
  return read(timeout);
}

std::string FramedSession::call(int id, std::string_view tool, std::string_view arguments,
                                std::chrono::milliseconds timeout) {
  return exchange(tool_call_request(id, tool, arguments), timeout);
}

int FramedSession::finish() {
  process_.close_stdin();
  // -1 stands for no exit status, after a timeout or a failed start.
  return process_.wait_exit().value_or(-1);
}

}  // namespace mcp::testing
