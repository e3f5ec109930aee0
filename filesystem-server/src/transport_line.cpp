/*
 * Reads one request per non-blank line and writes each reply as one line, with errors from reading
 * and parsing prefixed so the loop can report them as it receives them.
 */
#include "transport_line.hpp"

#include <utility>

#include "mcp/framing.hpp"

namespace pelmora {

LineTransport::LineTransport(int in_fd, int out_fd) : reader_(in_fd), writer_(out_fd) {}

std::expected<std::optional<protocol::JsonRpcRequest>, std::string> LineTransport::read_message() {
  // Blank lines are skipped inside read_nonblank_line; an empty optional from it is the end of
  // input.
  auto line = mcp::read_nonblank_line(reader_);
  if (!line) return std::unexpected("Failed to read line: " + line.error().text());
  if (!*line) return std::nullopt;
  auto request = protocol::read_request(**line);
  // The parse error text includes the position within this one line.
  if (!request) return std::unexpected("Failed to parse JSON: " + request.error().text());
  return std::optional<protocol::JsonRpcRequest>(std::move(*request));
}

std::expected<void, std::string> LineTransport::write_response(
    const protocol::JsonRpcResponse& response) {
  // The compact reply followed by one LF, written as a single line.
  if (auto written = mcp::write_line(writer_, protocol::write_response(response)); !written) {
    return std::unexpected(written.error().text());
  }
  return {};
}

std::expected<void, std::string> LineTransport::send_error(std::optional<corvel::json::Value> id,
                                                           std::int32_t code,
                                                           std::string message) {
  return write_response(protocol::error_response(std::move(id), code, std::move(message)));
}

}  // namespace pelmora
