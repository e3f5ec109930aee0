#pragma once
// Diagnostics on standard error, only while MCP_DEBUG is set: each event is a
// log line (UTC timestamp, level, message; ANSI colours unless NO_COLOR is set
// non-empty) followed by a plain "[Corvel Git Server] …" line.

#include <string_view>

#include "mcp/diagnostics.hpp"

namespace tandrel {

using Level = mcp::LogLevel;
using mcp::debug_enabled;

/// Emits one diagnostic when debug_enabled(): the log line with `log_message`,
/// then "[Corvel Git Server] {plain_message}".
void emit(Level level, std::string_view log_message, std::string_view plain_message);

}  // namespace tandrel
