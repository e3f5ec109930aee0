#include <unistd.h>

#include "corvel/utf8.hpp"
#include "mcp/envelope.hpp"
#include "mcp/framing.hpp"
#include "mcp/initialize.hpp"
#include "mcp/stdio.hpp"
#include "mcp/tool.hpp"
#include "tandrel/diagnostics.hpp"
#include "tandrel/git_server.hpp"

namespace tandrel {
namespace {

using corvel::json::Value;

Value tools_list_result() { return mcp::tools_list_result(GitServer::get_tools()); }

void emit_same(Level level, const std::string& message) { emit(level, message, message); }

}  // namespace

std::expected<void, mcp::IoError> GitServer::run() {
  mcp::BufferedReader input(STDIN_FILENO);
  mcp::FdWriter output(STDOUT_FILENO);

  while (true) {
    auto frame = mcp::read_lenient_frame(input);
    if (!frame) return std::unexpected(std::move(frame.error()));
    if (!*frame) {
      emit_same(Level::Info, "Client disconnected");
      return {};
    }
    const std::string& body = **frame;
    if (debug_enabled()) emit_same(Level::Debug, "Received message: " + corvel::to_lossy_utf8(body));

    auto message = mcp::read_message(body);
    if (!message) {
      emit_same(Level::Error, "Failed to parse message: " + message.error().text());
      continue;
    }
    const auto* request = message->body.request();
    if (request == nullptr) continue;  // responses are not answered

    mcp::Message reply;
    if (request->method == "initialize") {
      reply = mcp::result_reply(request->id, mcp::initialize_result("norvane-git-corvel"));
    } else if (request->method == "tools/list") {
      reply = mcp::result_reply(request->id, tools_list_result());
    } else if (request->method == "tools/call") {
      std::string name;
      Value arguments = Value::object();
      if (request->params.is_object()) {
        if (auto it = request->params.find("name");
            it != request->params.end() && it->is_string()) {
          name = it->get<std::string>();
        }
        if (auto it = request->params.find("arguments"); it != request->params.end()) {
          arguments = *it;
        }
      }
      auto outcome = handle_tool_call(name, std::move(arguments));
      if (outcome) {
        reply = mcp::result_reply(request->id, mcp::text_result(corvel::json::write_pretty(*outcome)));
      } else {
        reply = mcp::error_reply(request->id, mcp::kInternalError,
                                 "Tool execution error: " + outcome.error());
      }
    } else {
      reply = mcp::error_reply(request->id, mcp::kMethodNotFound,
                               "Method not found: " + request->method);
    }

    const std::string text = mcp::write_message(reply);
    if (auto written = mcp::write_frame(output, text); !written) {
      return std::unexpected(std::move(written.error()));
    }
    if (debug_enabled()) emit_same(Level::Debug, "Sent response: " + text);
  }
}

}  // namespace tandrel
