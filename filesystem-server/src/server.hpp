#pragma once
// The request loops of pelmora: McpServer over the Content-Length framing and
// LineServer over the line framing. Both read one message, serve it, write at
// most one reply, and only then read the next, until the input ends.
//
// Methods: "initialize", "tools/list", "tools/call", "resources/list",
// "resources/read"; all but "initialize" are refused with "Server not
// initialized" until an "initialize" has succeeded. Notifications (no id, or
// a null id) are never answered. Unreadable messages get -32600 without "id".

#include <expected>
#include <optional>
#include <string>

#include "filesystem.hpp"
#include "mcp/request_loop.hpp"
#include "protocol.hpp"
#include "transport.hpp"
#include "transport_line.hpp"

namespace pelmora {

inline constexpr const char* kProtocolVersion = "2025-06-18";
inline constexpr const char* kServerName = "norvane-filesystem-corvel";
inline constexpr const char* kServerVersion = "1.0.0";
inline constexpr const char* kVaultInfoUri = "file://vault-info";

inline constexpr std::int32_t kInvalidRequest = -32600;
inline constexpr std::int32_t kMethodNotFound = -32601;
inline constexpr std::int32_t kInternalError = -32603;

/// The method dispatch that both loops share: the handler and the
/// initialized flag (false at first, true after any successful "initialize").
class Dispatcher {
 public:
  explicit Dispatcher(FileSystemHandler handler);

  /// The reply to one request, or nullopt for a notification (which is only
  /// logged when MCP_DEBUG is set).
  [[nodiscard]] std::optional<protocol::JsonRpcResponse> dispatch(
      const protocol::JsonRpcRequest& request);

  [[nodiscard]] bool initialized() const { return initialized_; }

  /// Each yields the method's result value or the error message of a -32603 reply.
  [[nodiscard]] std::expected<corvel::json::Value, std::string> handle_initialize(
      const corvel::json::Value& params);
  [[nodiscard]] std::expected<corvel::json::Value, std::string> handle_tools_list() const;
  [[nodiscard]] std::expected<corvel::json::Value, std::string> handle_tool_call(
      const corvel::json::Value& params) const;
  [[nodiscard]] std::expected<corvel::json::Value, std::string> handle_resources_list() const;
  [[nodiscard]] std::expected<corvel::json::Value, std::string> handle_resource_read(
      const corvel::json::Value& params) const;

  /// Logs a message without id; never replies, never changes state.
  static void handle_notification(const protocol::JsonRpcRequest& request);

 private:
  FileSystemHandler handler_;
  bool initialized_ = false;
};

/// The server of the Content-Length framing.
class McpServer {
 public:
  McpServer(FileSystemHandler handler, int in_fd, int out_fd);
  /// Serves messages until the input ends; nothing else ends it, so the
  /// outcome is always success.
  [[nodiscard]] mcp::RunOutcome run();

 private:
  Dispatcher dispatcher_;
  StdioTransport transport_;
};

/// The server of the line framing.
class LineServer {
 public:
  LineServer(FileSystemHandler handler, int in_fd, int out_fd);
  /// Serves messages until the input ends; nothing else ends it, so the
  /// outcome is always success.
  [[nodiscard]] mcp::RunOutcome run();

 private:
  Dispatcher dispatcher_;
  LineTransport transport_;
};

}  // namespace pelmora
