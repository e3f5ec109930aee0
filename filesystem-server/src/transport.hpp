#pragma once
// StdioTransport: the Content-Length framing of pelmora over two descriptors.
//
// Read: exactly one header line "Content-Length: {n}" (white space around it
// trimmed, letter case as written), one more line that is dropped unexamined,
// then n body bytes holding one request. Write: "Content-Length: {n}\r\n\r\n"
// and the compact body. With MCP_DEBUG set every read and write is traced on
// standard error.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "mcp/stdio.hpp"
#include "protocol.hpp"

namespace pelmora {

class StdioTransport {
 public:
  /// Reads requests from `in_fd` and writes frames to `out_fd` (neither is owned).
  StdioTransport(int in_fd, int out_fd);

  /// The next request; nullopt at the end of input; an error text for a
  /// message that cannot be read. The bytes a failed read consumed are gone.
  [[nodiscard]] std::expected<std::optional<protocol::JsonRpcRequest>, std::string> read_message();

  /// Writes one reply frame; the error text of the failed write otherwise.
  [[nodiscard]] std::expected<void, std::string> write_response(
      const protocol::JsonRpcResponse& response);

  /// Writes the error reply {code, message} with `id` (none: no "id" key).
  [[nodiscard]] std::expected<void, std::string> send_error(std::optional<corvel::json::Value> id,
                                                            std::int32_t code, std::string message);

 private:
  mcp::BufferedReader reader_;
  mcp::FdWriter writer_;
};

/// The debug rendering of an optional id in the trace lines: "Some(7)", "None".
[[nodiscard]] std::string debug_id(const std::optional<corvel::json::Value>& id);

}  // namespace pelmora
