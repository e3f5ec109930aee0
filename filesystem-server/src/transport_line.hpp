#pragma once
// LineTransport: the line framing, one compact JSON message per LF-ended
// line. Lines that are empty after trimming white space are skipped.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "mcp/stdio.hpp"
#include "protocol.hpp"

namespace pelmora {

class LineTransport {
 public:
  /// Reads lines from `in_fd` and writes lines to `out_fd` (neither is owned).
  LineTransport(int in_fd, int out_fd);

  /// The next request; nullopt at the end of input; "Failed to read line: …"
  /// or "Failed to parse JSON: …" for a line that cannot be read.
  [[nodiscard]] std::expected<std::optional<protocol::JsonRpcRequest>, std::string> read_message();

  /// Writes the compact reply and one LF; the error text of a failed write.
  [[nodiscard]] std::expected<void, std::string> write_response(
      const protocol::JsonRpcResponse& response);

  /// Writes the error reply {code, message} with `id` (none: no "id" key).
  [[nodiscard]] std::expected<void, std::string> send_error(std::optional<corvel::json::Value> id,
                                                            std::int32_t code, std::string message);

 private:
  mcp::BufferedReader reader_;
  mcp::FdWriter writer_;
};

}  // namespace pelmora
