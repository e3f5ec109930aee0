#pragma once
// The request loops' common ground: the outcome every server's run() ends
// with, the "name" and "arguments" of a "tools/call", and the lenient
// Content-Length loop of the git and search servers.
//
// The lenient loop reads framed messages (read_lenient_frame) until standard
// input ends, one at a time; it answers requests of the untagged envelope and
// drops responses and unreadable messages without a reply:
//   "initialize"  the initialize result with the server's name (resources and tools)
//   "tools/list"  {"tools": [descriptors]}
//   "tools/call"  the tool's value as pretty JSON text, or -32603
//                 "Tool execution error: {failure}"
//   other         -32601 "Method not found: {method}"
// With MCP_DEBUG set (read at each moment) it reports "Client disconnected",
// "Received message: ...", "Failed to parse message: ..." and
// "Sent response: ..." as an event and a tagged line each.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/json.hpp"
#include "mcp/diagnostics.hpp"
#include "mcp/envelope.hpp"
#include "mcp/tool.hpp"

namespace mcp {

/// How a request loop ends: success at the end of standard input, or the
/// failure that stopped it, as the text main prints after "Error: ".
using RunOutcome = std::expected<void, std::string>;

/// The exit status for a loop's outcome: 0, or 1 once "Error: {failure}\n"
/// is on standard error.
[[nodiscard]] int exit_status(const RunOutcome& outcome);

/// The members of "tools/call" params that name the tool and carry its
/// arguments: "name" when params is an object holding it as a string,
/// "arguments" when params is an object holding it (any value, null included).
struct ToolCallParts {
  std::optional<std::string> name;
  std::optional<corvel::json::Value> arguments;
};
[[nodiscard]] ToolCallParts tool_call_parts(const corvel::json::Value& params);

/// The "tools/call" result of the git and search servers for a tool's answer:
/// one text item holding the answer as two-space pretty JSON (so a string
/// value arrives quoted and escaped).
[[nodiscard]] corvel::json::Value tool_value_result(ToolAnswer answer);

/// What a server of the lenient loop serves.
struct ToolServer {
  std::string_view server_name;  // "serverInfo" name of "initialize"
  std::function<std::vector<Tool>()> tools;
  /// The tool's answer, or its failure text.
  std::function<std::expected<ToolAnswer, std::string>(std::string_view name, corvel::json::Value arguments)>
      call_tool;
};

/// The lenient loop's reply to one request. A "tools/call" without a string
/// "name" calls the tool "" (unknown to every server); without "arguments"
/// it passes an empty object.
[[nodiscard]] Message lenient_reply(const ToolServer& server, const MessageBody::Request& request);

/// The lenient Content-Length loop over `in_fd` and `out_fd` (standard input
/// and output). Ends with success at the end of input (inside a header block
/// too), or with the diagnostic rendering of an input or output failure (a
/// body cut short by the end of input among them).
[[nodiscard]] RunOutcome run_lenient_loop(const ToolServer& server, const Diagnostics& diagnostics,
                                          int in_fd, int out_fd);

}  // namespace mcp
