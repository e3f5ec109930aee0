/*
 * Serves requests one line at a time. LineTransport reads nonblank lines from standard input,
 * turns each into an mcp::Message, and writes each reply as one line. LineServer::run loops over
 * read_message, answers only requests, and passes them to handle_request, which picks a reply by
 * exact method name using the shared SearchServer. Notifications are recognised from the parser's
 * error text and skipped, and responses are skipped too. Any read, parse or write failure ends the
 * loop, carrying its text. Every error reply built here carries "data": null.
 */
#include "transport_line.hpp"

#include <unistd.h>

#include "corvel/debug_quote.hpp"
#include "mcp/framing.hpp"
#include "mcp/initialize.hpp"

namespace lorvex {
namespace {

using corvel::json::Value;

// This is the exact parser message for an object that matches no message shape; is_notification
// keys on it, so any change in that wording would make notifications end the server as parse
// failures.
constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum MessageBody";

// A message that is well-formed but has no "id": a notification.
bool is_notification(const std::string& line, const corvel::json::Error& error) {
  // Only this failure can be a notification. The line is parsed again as plain JSON and counts
  // when it is an object without "id". Example:
  // {"jsonrpc":"2.0","method":"notifications/initialized"} fails with kNoVariant, reparses as an
  // object with no "id", and is passed over.
  if (error.message != kNoVariant) return false;
  auto value = corvel::json::parse(line);
  return value && value->is_object() && !value->contains("id");
}

mcp::Message line_error(Value id, std::int64_t code, std::string message) {
  return mcp::error_reply(std::move(id),
                          Value{{"code", code}, {"data", nullptr}, {"message", std::move(message)}});
}

}  // namespace

LineTransport::LineTransport() : reader_(STDIN_FILENO), writer_(STDOUT_FILENO) {}

std::expected<std::optional<mcp::Message>, std::string> LineTransport::read_message() {
  for (;;) {
    auto line = mcp::read_nonblank_line(reader_);
    if (!line) return std::unexpected("Failed to read line: " + line.error().text());
    // An empty inner optional means end of input; returning nullopt lets run finish with success.
    if (!*line) return std::nullopt;
    auto message = mcp::read_message(**line);
    if (message) return std::optional<mcp::Message>(std::move(*message));
    // A notification gets no reply, so the loop reads the next line instead of returning.
    if (is_notification(**line, message.error())) continue;
    return std::unexpected("Failed to parse JSON: " + message.error().text());
  }
}

std::expected<void, mcp::IoError> LineTransport::write_message(const mcp::Message& message) {
  return mcp::write_line(writer_, mcp::write_message(message));
}

LineServer::LineServer(SearchServer& search_server, LineTransport& line_transport)
    : search_server_(search_server), line_transport_(line_transport) {}

mcp::RunOutcome LineServer::run() {
  for (;;) {
    auto message = line_transport_.read_message();
    if (!message) return std::unexpected(corvel::debug_quote(message.error()));
    if (!*message) return {};
    // request() is null for responses, which are read but never answered.
    const mcp::MessageBody::Request* request = (*message)->body.request();
    if (request == nullptr) continue;  // a response: nothing to answer
    // Each reply is written before the next line is read, and a failed write ends serving with
    // that error's debug text.
    if (auto written = line_transport_.write_message(handle_request(*request)); !written) {
      return std::unexpected(written.error().debug_text());
    }
  }
}

mcp::Message LineServer::handle_request(const mcp::MessageBody::Request& request) {
  if (request.method == "initialize") {
    return mcp::result_reply(request.id, mcp::initialize_result(kServerName, /*with_resources=*/false));
  }
  if (request.method == "tools/list") {
    return mcp::result_reply(request.id, mcp::tools_list_result(search_server_.get_tools()));
  }
  if (request.method == "tools/call") {
    // Strict here: both members must be there.
    const mcp::ToolCallParts parts = mcp::tool_call_parts(request.params);
    // A missing or non-string "name", a missing "arguments", or no params at all each give -32602
    // "Invalid params"; this framing fills in no defaults.
    if (!parts.name || !parts.arguments) return line_error(request.id, mcp::kInvalidParams, "Invalid params");
    auto outcome = search_server_.handle_tool_call(*parts.name, *parts.arguments);
    // A tool failure becomes a -32603 reply carrying the tool's own message, and serving goes on.
    if (!outcome) return line_error(request.id, mcp::kInternalError, std::move(outcome.error()));
    return mcp::result_reply(request.id, mcp::tool_value_result(std::move(*outcome)));
  }
  // Method names are compared exactly, so "Tools/List" or "ping" both fall through to -32601.
  return line_error(request.id, mcp::kMethodNotFound, "Method not found: " + request.method);
}

}  // namespace lorvex
