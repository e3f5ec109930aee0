#pragma once
// The untagged JSON-RPC message envelope of the git and search servers:
// "jsonrpc" plus a body that is a request or a response. No member names the
// kind of body: a reader decides it from the members present, trying the
// request form first and the response form second.
//
//   request:   "id" (any value, null included), "method" (string), "params"
//              (any value; absent = null). Other members are ignored.
//   response:  "id" (any value), optional "result", optional "error" (a null
//              value counts as absent). Other members are ignored.
// A message without "id", or with "id" twice, is neither.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvel/json.hpp"

namespace mcp {

/// JSON-RPC error codes the request loops answer with.
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternalError = -32603;

/// The body of a message: one of the two forms.
struct MessageBody {
  struct Request {
    corvel::json::Value id;
    std::string method;
    corvel::json::Value params;  // null when the message had none
  };
  struct Response {
    corvel::json::Value id;
    std::optional<corvel::json::Value> result;
    std::optional<corvel::json::Value> error;
  };

  std::variant<Request, Response> value;

  /// The request, or nullptr when the body is a response.
  [[nodiscard]] const Request* request() const { return std::get_if<Request>(&value); }
  /// The response, or nullptr when the body is a request.
  [[nodiscard]] const Response* response() const { return std::get_if<Response>(&value); }
};

/// One JSON-RPC message; it owns all its values.
struct Message {
  std::string jsonrpc;  // any text when read; "2.0" in every reply built here
  MessageBody body;
};

/// Reads the complete bytes of one message (a Content-Length body or the text
/// of one line). Failure texts, each followed by " at line L column C":
///   "invalid type: {kind}, expected struct Message" (top level not an object),
///   "invalid type: {kind}, expected a string" ("jsonrpc" not a string),
///   "duplicate field `jsonrpc`", "missing field `jsonrpc`",
///   "data did not match any variant of untagged enum MessageBody",
///   "trailing characters", "recursion limit exceeded" (deeper than 127),
///   and the JSON reader's syntax messages. Null is named "null".
[[nodiscard]] std::expected<Message, corvel::json::Error> read_message(std::string_view bytes);

/// Compact JSON of `message`: members "jsonrpc", "id", then "method" and
/// "params" for a request, or "result" (when present) then "error" (when
/// present) for a response; values below the top level with sorted keys.
[[nodiscard]] std::string write_message(const Message& message);

/// Reply "2.0" / `id` / result = `result`.
[[nodiscard]] Message result_reply(corvel::json::Value id, corvel::json::Value result);

/// Reply "2.0" / `id` / error = `error` (any JSON value, written as given).
[[nodiscard]] Message error_reply(corvel::json::Value id, corvel::json::Value error);

/// Reply "2.0" / `id` / error = {"code":code,"message":message}.
[[nodiscard]] Message error_reply(corvel::json::Value id, std::int64_t code, std::string message);

/// The error object {"code":code,"message":message}.
[[nodiscard]] corvel::json::Value error_object(std::int64_t code, std::string message);

}  // namespace mcp
