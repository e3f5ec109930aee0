#pragma once
// The typed records of everything pelmora reads from and writes to its peer:
// the incoming JSON-RPC message, the outgoing reply, the parameter records of
// "initialize", "tools/call" and "resources/read", and the result records.
//
// Readers fail with the JSON reader's messages ("missing field `method`",
// "invalid type: unit value, expected struct InitializeParams", ...); null is
// named "unit value" in them. A request read from text or bytes reports a
// position (" at line L column C"); a record converted from a value does not.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/json.hpp"
#include "mcp/tool.hpp"

namespace pelmora::protocol {

using corvel::json::Value;

/// One incoming JSON-RPC message. An "id" that is absent or null is no id:
/// the message is then a notification.
struct JsonRpcRequest {
  std::string jsonrpc;
  std::optional<Value> id;
  std::string method;
  Value params;  // null when absent
};

/// The error member of a reply. `data` is never set by this server.
struct JsonRpcError {
  std::int32_t code = 0;
  std::string message;
  std::optional<Value> data;
};

/// One outgoing reply: "jsonrpc" "2.0", the request's id when it had one, and
/// either a result or an error.
struct JsonRpcResponse {
  std::string jsonrpc = "2.0";
  std::optional<Value> id;
  std::optional<Value> result;
  std::optional<JsonRpcError> error;
};

/// Reads one request from the body of a frame or the text of a line: an object
/// by key or an array by position ("jsonrpc", "id", "method", "params"), with
/// nothing but white space after it. The error's text() is the peer-visible
/// message with its position.
[[nodiscard]] std::expected<JsonRpcRequest, corvel::json::Error> read_request(std::string_view text);

/// The error reply {code, message} to `id` (none: no "id" key), without "data".
[[nodiscard]] JsonRpcResponse error_response(std::optional<Value> id, std::int32_t code,
                                             std::string message);

/// Compact JSON of a reply; members in the order "jsonrpc", "id", "result",
/// "error" (absent members left out), the error's in "code", "message", "data".
[[nodiscard]] std::string write_response(const JsonRpcResponse& response);

// Parameter records. Their values are validated by reading them; the server
// uses only the tool call's and the resource read's fields.

struct RootsCapability {
  bool list_changed = false;
};

struct ClientCapabilities {
  std::optional<RootsCapability> roots;
};

struct ClientInfo {
  std::string name;
  std::string version;
};

struct InitializeParams {
  std::string protocol_version;
  ClientCapabilities capabilities;
  ClientInfo client_info;
};

struct ToolCallParams {
  std::string name;
  Value arguments;
};

struct ReadResourceParams {
  std::string uri;
};

/// Converts "params" into a record: an object by key (keys in ascending
/// order, unknown keys ignored, then the first missing required field in
/// record order), an array by position, anything else "invalid type". The
/// message carries no position.
[[nodiscard]] std::expected<InitializeParams, std::string> read_initialize_params(const Value& params);
[[nodiscard]] std::expected<ToolCallParams, std::string> read_tool_call_params(const Value& params);
[[nodiscard]] std::expected<ReadResourceParams, std::string> read_resource_params(const Value& params);

// Result records. Each converts into a JSON value whose objects keep their
// keys in ascending order, as every value the server builds.

struct ServerInfo {
  std::string name;
  std::string version;
};

struct InitializeResult {
  std::string protocol_version;
  ServerInfo server_info;  // capabilities are always {"resources":{},"tools":{}}
};

// The tool descriptor and the tool-call result have one JSON form in every
// server of the project.
using mcp::Content;
using mcp::Tool;
using mcp::ToolCallResult;
using mcp::to_value;

struct Resource {
  std::string uri;
  std::string name;
  std::string description;
  std::string mime_type;
};

struct ResourceContent {
  std::string uri;
  std::string mime_type;
  std::string text;
};

struct ToolsListResult {
  std::vector<Tool> tools;
};

struct ResourcesListResult {
  std::vector<Resource> resources;
};

struct ReadResourceResult {
  std::vector<ResourceContent> contents;
};

[[nodiscard]] Value to_value(const InitializeResult& result);
[[nodiscard]] Value to_value(const ToolsListResult& result);
[[nodiscard]] Value to_value(const ResourcesListResult& result);
[[nodiscard]] Value to_value(const ReadResourceResult& result);

}  // namespace pelmora::protocol
