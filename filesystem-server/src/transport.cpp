/*
 * Reads Content-Length frames from one descriptor and writes them to another through a
 * BufferedReader and an FdWriter. read_message takes a header line, a separator line and the body
 * in that order, turning each failure into its text. write_response serializes the reply once and
 * frames it, and send_error builds an error reply and sends it the same way.
 */
#include "transport.hpp"

#include <string_view>
#include <utility>

#include "corvel/text.hpp"
#include "diagnostics.hpp"
#include "mcp/framing.hpp"

namespace pelmora {

namespace {

/// The only header this framing understands, with its one blank.
constexpr std::string_view kHeaderPrefix = "Content-Length: ";

}  // namespace

std::string debug_id(const std::optional<corvel::json::Value>& id) {
  // The id is rendered as compact JSON, so the string id "a" shows as Some("a") and 7 as Some(7).
  return id ? "Some(" + corvel::json::write_compact(*id) + ")" : "None";
}

StdioTransport::StdioTransport(int in_fd, int out_fd) : reader_(in_fd), writer_(out_fd) {}

std::expected<std::optional<protocol::JsonRpcRequest>, std::string>
StdioTransport::read_message() {
  const bool debug = debug_enabled();
  if (debug) diagnostics.tagged("Waiting for message...");

  std::string line;
  auto got = reader_.read_text_line(line);
  if (!got) return std::unexpected(got.error().text());
  // Zero bytes read means the input ended before a header; this is the only place end of input is
  // reported.
  if (*got == 0) {
    if (debug) diagnostics.tagged("EOF reached");
    return std::nullopt;
  }
  if (debug) diagnostics.tagged("Read header line: " + debug_quote(line));

  std::string_view header = corvel::trim_whitespace(line);
  // A blank header line is an error, not skipped; the next read then takes the following line as a
  // header.
  if (header.empty()) return std::unexpected(std::string("Empty header line"));
  if (!header.starts_with(kHeaderPrefix)) {
    return std::unexpected("Invalid Content-Length header: " + std::string(header));
  }
  // The text after the prefix, e.g. "12" in "Content-Length: 12", must parse as an unsigned
  // decimal; the parser's error text is passed on unchanged.
  auto length = mcp::parse_decimal_u64(header.substr(kHeaderPrefix.size()));
  if (!length) return std::unexpected(length.error());
  if (debug) diagnostics.tagged("Content-Length: " + std::to_string(*length));

  // The separator line: read and dropped, whatever it holds.
  std::string separator;
  // Only a read error fails here; what the line holds is never looked at.
  if (auto sep = reader_.read_text_line(separator); !sep) return std::unexpected(sep.error().text());

  // The body grows as its bytes arrive; the announced length reserves nothing.
  std::string body;
  if (auto read = reader_.read_exact(body, *length); !read) {
    return std::unexpected(read.error().text());
  }
  auto request = protocol::read_request(body);
  if (!request) return std::unexpected(request.error().text());
  // Logged at Debug level whether or not MCP_DEBUG is set, unlike the traces above.
  diagnostics.event(LogLevel::Debug,
                    "Received request: " + request->method + " (id: " + debug_id(request->id) + ")");
  return std::optional<protocol::JsonRpcRequest>(std::move(*request));
}

std::expected<void, std::string> StdioTransport::write_response(
    const protocol::JsonRpcResponse& response) {
  const bool debug = debug_enabled();
  // Serialized once, so the traced byte count is the frame's length.
  const std::string body = protocol::write_response(response);
  if (debug) {
    diagnostics.tagged("Writing response: " + std::to_string(body.size()) +
                       " bytes, id=" + debug_id(response.id));
    diagnostics.tagged("Response content: " + body);
  }
  if (auto written = mcp::write_frame(writer_, body); !written) {
    return std::unexpected(written.error().text());
  }
  if (debug) diagnostics.tagged("Response sent successfully");
  diagnostics.event(LogLevel::Debug, "Sent response: id=" + debug_id(response.id));
  return {};
}

std::expected<void, std::string> StdioTransport::send_error(std::optional<corvel::json::Value> id,
                                                            std::int32_t code,
                                                            std::string message) {
  return write_response(protocol::error_response(std::move(id), code, std::move(message)));
}

}  // namespace pelmora
