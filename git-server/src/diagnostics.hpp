#pragma once
// The diagnostics of tandrel on standard error, only while MCP_DEBUG is set:
// log lines of every level (UTC timestamp, level, message; ANSI colours
// unless NO_COLOR is set non-empty), each followed by a plain
// "[Corvel Git Server] …" line.

#include "mcp/diagnostics.hpp"

namespace tandrel {

inline mcp::Diagnostics diagnostics{
    {.tag = "[Corvel Git Server] ", .most_verbose = mcp::LogLevel::Debug, .colours = true}};

}  // namespace tandrel
