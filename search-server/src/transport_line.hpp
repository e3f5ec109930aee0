#pragma once
// The line framing of the search server: one JSON message per line on standard
// input, one compact JSON reply per line on standard output.

#include <expected>
#include <optional>
#include <string>

#include "mcp/envelope.hpp"
#include "mcp/io_error.hpp"
#include "mcp/stdio.hpp"
#include "search_server.hpp"

namespace lorvex {

/// A line reader over standard input and a writer over standard output.
class LineTransport {
 public:
  LineTransport();

  /// The next message: nullopt at the end of input. Blank lines, and
  /// notifications (well-formed messages without "id", which are never
  /// answered), are passed over. Fails with "Failed to read line: {error}" or,
  /// for a line that is not one message, "Failed to parse JSON: {reader's text}".
  [[nodiscard]] std::expected<std::optional<mcp::Message>, std::string> read_message();

  /// Writes the message's compact JSON and one LF.
  [[nodiscard]] std::expected<void, mcp::IoError> write_message(const mcp::Message& message);

 private:
  mcp::BufferedReader reader_;
  mcp::FdWriter writer_;
};

/// The line-mode server: the shared server state and the line transport.
class LineServer {
 public:
  LineServer(SearchServer& search_server, LineTransport& line_transport);

  /// Serves until the end of input (success) or a read, parse or write failure
  /// (its diagnostic rendering). Prints no diagnostics of its own.
  [[nodiscard]] mcp::RunOutcome run();

  /// The reply to one request; error objects carry "data": null.
  [[nodiscard]] mcp::Message handle_request(const mcp::MessageBody::Request& request);

 private:
  SearchServer& search_server_;
  LineTransport& line_transport_;
};

}  // namespace lorvex
