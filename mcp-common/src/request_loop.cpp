/*
 * Runs a request loop over a pair of file descriptors. It reads one frame at a time, parses it as
 * a message and answers only requests, dispatching them to the server through lenient_reply, then
 * writes each reply as a frame before reading again. Frames that fail to parse and incoming
 * responses are dropped without a reply. The loop ends successfully at end of input, or with the
 * error text of a read or write failure, which exit_status turns into a process status.
 */
#include "mcp/request_loop.hpp"

#include "corvel/utf8.hpp"
#include "mcp/framing.hpp"
#include "mcp/initialize.hpp"
#include "mcp/stdio.hpp"

namespace mcp {

// Success maps to 0. A failure prints "Error: " and its text to standard error and maps to 1.
int exit_status(const RunOutcome& outcome) {
  if (outcome) return 0;
  write_stderr("Error: " + outcome.error() + "\n");
  return 1;
}

// Wrongly typed or absent fields leave their optional empty instead of failing. "name" counts only
// when it is a string, while "arguments" is taken whatever its JSON type.
ToolCallParts tool_call_parts(const corvel::json::Value& params) {
  ToolCallParts parts;
  if (!params.is_object()) return parts;
  if (auto it = params.find("name"); it != params.end() && it->is_string()) {
    parts.name = it->get<std::string>();
  }
  if (auto it = params.find("arguments"); it != params.end()) parts.arguments = *it;
  return parts;
}

// Consumes the answer, so text stored by from_pretty_text is moved through as it is; otherwise the
// held value is written as pretty JSON.
corvel::json::Value tool_value_result(ToolAnswer answer) {
  return text_result(std::move(answer).take_pretty_text());
}

Message lenient_reply(const ToolServer& server, const MessageBody::Request& request) {
  if (request.method == "initialize") {
    return result_reply(request.id, initialize_result(server.server_name));
  }
  if (request.method == "tools/list") return result_reply(request.id, tools_list_result(server.tools()));
  if (request.method == "tools/call") {
    ToolCallParts parts = tool_call_parts(request.params);
    // A missing name is passed on as "" and missing arguments as an empty object, so the server
    // decides how to reject them.
    auto outcome = server.call_tool(parts.name.value_or(""),
                                    std::move(parts.arguments).value_or(corvel::json::Value::object()));
    if (!outcome) return error_reply(request.id, kInternalError, "Tool execution error: " + outcome.error());
    return result_reply(request.id, tool_value_result(std::move(*outcome)));
  }
  return error_reply(request.id, kMethodNotFound, "Method not found: " + request.method);
}

RunOutcome run_lenient_loop(const ToolServer& server, const Diagnostics& diagnostics, int in_fd,
                            int out_fd) {
  BufferedReader input(in_fd);
  FdWriter output(out_fd);
  for (;;) {
    // A failed read ends the loop with its error. An empty optional means the input ended cleanly.
    auto frame = read_lenient_frame(input);
    if (!frame) return std::unexpected(frame.error().debug_text());
    if (!*frame) {
      if (debug_enabled()) diagnostics.report(LogLevel::Info, "Client disconnected");
      return {};
    }
    const std::string& body = **frame;
    if (debug_enabled()) {
      // The body may not be valid UTF-8, so it is converted lossily before logging.
      diagnostics.report(LogLevel::Debug, "Received message: " + corvel::to_lossy_utf8(body));
    }

    auto message = read_message(body);
    if (!message) {
      if (debug_enabled()) {
        diagnostics.report(LogLevel::Error, "Failed to parse message: " + message.error().text());
      }
      // A malformed message gets no error reply; the loop simply reads the next frame.
      continue;
    }
    const MessageBody::Request* request = message->body.request();
    if (request == nullptr) continue;  // a response: nothing to answer

    // The reply is written in full before the next frame is read, so replies leave in request
    // order. A failed write ends the loop.
    const std::string reply = write_message(lenient_reply(server, *request));
    if (auto written = write_frame(output, reply); !written) {
      return std::unexpected(written.error().debug_text());
    }
    if (debug_enabled()) diagnostics.report(LogLevel::Debug, "Sent response: " + reply);
  }
}

}  // namespace mcp
