#pragma once
// Diagnostics of pelmora, all on standard error and only when MCP_DEBUG is
// set: structured log events ("2025-01-02T03:04:05.123456Z  INFO message"),
// shown from info level up once the log writer is installed, and plain lines
// tagged "[Corvel Filesystem Server] ".

#include <string_view>

#include "corvel/debug_quote.hpp"
#include "mcp/diagnostics.hpp"

namespace pelmora {

using mcp::debug_enabled;
using corvel::debug_quote;
using mcp::LogLevel;

/// Installs the process-wide log writer: from now on events of level info and
/// above are written to standard error, one whole line per event.
void install_log_writer();

/// Emits one log event; dropped unless the writer is installed and the level
/// is info or above.
void log_event(LogLevel level, std::string_view message);

/// Prints "[Corvel Filesystem Server] {text}\n" to standard error.
void print_tagged(std::string_view text);

}  // namespace pelmora
