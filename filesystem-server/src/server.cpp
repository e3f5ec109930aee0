/*
 * Runs the request loop shared by both framings and the dispatch of each request to its handler.
 * run_loop reads one message from the transport, answers an unreadable one with a -32600 error and
 * reads on, stops at the end of input, and otherwise hands the request to the Dispatcher and
 * writes the reply, if any. The Dispatcher keeps one flag, set by a successful "initialize", which
 * every other handler checks first. Tool calls go through a table of FileSystemHandler member
 * pointers, and a tool's failure becomes a tool result marked as an error rather than a JSON-RPC
 * error.
 */
#include "server.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "catalogue.hpp"
#include "diagnostics.hpp"

namespace pelmora {

using corvel::json::Value;
using protocol::JsonRpcRequest;
using protocol::JsonRpcResponse;

namespace {

// The one refusal text shared by the four handlers that need a prior "initialize".
constexpr const char* kNotInitialized = "Server not initialized";

/// Texts in which the two loops differ.
struct LoopTexts {
  const char* starting_event;
  const char* ready_line;
};

constexpr LoopTexts kContentLengthTexts{"Pelmora starting...", "Ready to receive messages"};
constexpr LoopTexts kLineTexts{"Pelmora (line mode) starting...",
                               "Ready to receive line-based messages"};

/// The loop both servers run over their own transport.
template <class Transport>
void run_loop(Dispatcher& dispatcher, Transport& transport, const LoopTexts& texts) {
  const bool debug = debug_enabled();
  if (debug) {
    diagnostics.event(LogLevel::Info, texts.starting_event);
    diagnostics.tagged(texts.ready_line);
  }
  // The loop ends only on end of input; failed reads and failed writes are logged under debug and
  // the next message is read.
  for (;;) {
    auto message = transport.read_message();
    if (!message) {
      const std::string& e = message.error();
      if (debug) {
        diagnostics.event(LogLevel::Error, "Error reading message: " + e);
        diagnostics.tagged("Error reading message: " + e);
      }
      // The unreadable message has no id to echo, so the reply carries none; if even this write
      // fails, the loop still goes on.
      if (auto sent = transport.send_error(std::nullopt, kInvalidRequest, "Invalid request: " + e);
          !sent && debug) {
        diagnostics.event(LogLevel::Error, "Failed to send error response: " + sent.error());
      }
      continue;
    }
    // A successful read that holds nullopt is the end of input, the only way out of the loop.
    if (!*message) {
      if (debug) {
        diagnostics.event(LogLevel::Info, "Client disconnected");
        diagnostics.tagged("Client disconnected");
      }
      return;
    }
    const JsonRpcRequest& request = **message;
    if (debug) diagnostics.tagged("Received request: " + request.method);
    auto reply = dispatcher.dispatch(request);
    // No reply means the request was a notification, so nothing is written.
    if (!reply) continue;
    if (auto sent = transport.write_response(*reply); !sent && debug) {
      diagnostics.event(LogLevel::Error, "Error handling request: " + sent.error());
      diagnostics.tagged("Error: " + sent.error());
    }
  }
}

}  // namespace

Dispatcher::Dispatcher(FileSystemHandler handler) : handler_(std::move(handler)) {}

std::optional<JsonRpcResponse> Dispatcher::dispatch(const JsonRpcRequest& request) {
  // The id is checked before the method name, so a notification named "initialize" never sets the
  // flag and an unknown method without id gets no -32601.
  if (!request.id) {
    handle_notification(request);
    return std::nullopt;
  }
  std::expected<Value, std::string> outcome;
  const std::string& method = request.method;
  if (method == "initialize") {
    outcome = handle_initialize(request.params);
  } else if (method == "tools/list") {
    outcome = handle_tools_list();
  } else if (method == "tools/call") {
    outcome = handle_tool_call(request.params);
  } else if (method == "resources/list") {
    outcome = handle_resources_list();
  } else if (method == "resources/read") {
    outcome = handle_resource_read(request.params);
  } else {
    // Unknown methods get -32601 whether or not the server is initialized.
    return protocol::error_response(request.id, kMethodNotFound, "Method not found: " + method);
  }
  // Every handler failure, including "Server not initialized" and unreadable params, becomes
  // -32603 with the handler's text as its message.
  if (!outcome) return protocol::error_response(request.id, kInternalError, std::move(outcome.error()));
  JsonRpcResponse response;
  response.id = request.id;
  response.result = std::move(*outcome);
  return response;
}

std::expected<Value, std::string> Dispatcher::handle_initialize(const Value& params) {
  auto read = protocol::read_initialize_params(params);
  if (!read) return std::unexpected(read.error());
  // Set only once the params have been read; a later failed "initialize" leaves an earlier true in
  // place, and repeated ones succeed again.
  initialized_ = true;
  return protocol::to_value(
      protocol::InitializeResult{kProtocolVersion, {kServerName, kServerVersion}});
}

std::expected<Value, std::string> Dispatcher::handle_tools_list() const {
  if (!initialized_) return std::unexpected(kNotInitialized);
  return protocol::to_value(protocol::ToolsListResult{tool_catalogue()});
}

std::expected<Value, std::string> Dispatcher::handle_tool_call(const Value& params) const {
  if (!initialized_) return std::unexpected(kNotInitialized);
  auto call = protocol::read_tool_call_params(params);
  if (!call) return std::unexpected(call.error());

  using Tool = ToolResult (FileSystemHandler::*)(const Value&) const;
  // Searched by exact name; the names are distinct, so the order of entries does not matter.
  static constexpr std::pair<std::string_view, Tool> kTools[] = {
      {"list_files", &FileSystemHandler::list_files},
      {"read_file", &FileSystemHandler::read_file},
      {"write_file", &FileSystemHandler::write_file},
      {"create_directory", &FileSystemHandler::create_directory},
      {"delete_file", &FileSystemHandler::delete_file},
      {"move_file", &FileSystemHandler::move_file},
      {"search_files", &FileSystemHandler::search_files},
  };
  const auto* tool = std::find_if(std::begin(kTools), std::end(kTools),
                                  [&](const auto& entry) { return entry.first == call->name; });
  // An unknown tool is still a successful JSON-RPC reply, a text result flagged true as handler
  // failures are below.
  if (tool == std::end(kTools)) return mcp::text_result("Unknown tool: " + call->name, true);
  // The arguments go to the tool unread; each tool checks its own.
  auto text = (handler_.*(tool->second))(call->arguments);
  if (!text) return mcp::text_result("Error: " + text.error(), true);
  return mcp::text_result(std::move(*text));
}

std::expected<Value, std::string> Dispatcher::handle_resources_list() const {
  if (!initialized_) return std::unexpected(kNotInitialized);
  return protocol::to_value(protocol::ResourcesListResult{{protocol::Resource{
      kVaultInfoUri, "Vault Information", "Information about the current vault",
      "application/json"}}});
}

std::expected<Value, std::string> Dispatcher::handle_resource_read(const Value& params) const {
  if (!initialized_) return std::unexpected(kNotInitialized);
  auto read = protocol::read_resource_params(params);
  if (!read) return std::unexpected(read.error());
  // Only the vault-info URI is served, and an unknown one is a -32603 error, unlike an unknown
  // tool.
  if (read->uri != kVaultInfoUri) return std::unexpected("Unknown resource: " + read->uri);
  auto text = handler_.get_vault_info();
  if (!text) return std::unexpected(text.error());
  // The content echoes the URI as requested, which equals kVaultInfoUri here.
  return protocol::to_value(protocol::ReadResourceResult{
      {protocol::ResourceContent{read->uri, "application/json", std::move(*text)}}});
}

void Dispatcher::handle_notification(const JsonRpcRequest& request) {
  // Without debug a notification has no effect at all.
  if (!debug_enabled()) return;
  if (request.method == "notifications/cancelled") {
    diagnostics.event(LogLevel::Info, "Received cancellation notification");
  } else {
    diagnostics.event(LogLevel::Warn, "Unknown notification: " + request.method);
  }
}

McpServer::McpServer(FileSystemHandler handler, int in_fd, int out_fd)
    : dispatcher_(std::move(handler)), transport_(in_fd, out_fd) {}

mcp::RunOutcome McpServer::run() {
  run_loop(dispatcher_, transport_, kContentLengthTexts);
  return {};
}

LineServer::LineServer(FileSystemHandler handler, int in_fd, int out_fd)
    : dispatcher_(std::move(handler)), transport_(in_fd, out_fd) {}

mcp::RunOutcome LineServer::run() {
  run_loop(dispatcher_, transport_, kLineTexts);
  return {};
}

}  // namespace pelmora
