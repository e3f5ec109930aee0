#pragma once
// The diagnostics of pelmora, all on standard error and only when MCP_DEBUG is
// set: structured log events ("2025-01-02T03:04:05.123456Z  INFO message"),
// shown from info level up once start-up installs the log writer, and plain
// lines tagged "[Corvel Filesystem Server] ". No colours.

#include "corvel/debug_quote.hpp"
#include "mcp/diagnostics.hpp"

namespace pelmora {

using mcp::debug_enabled;
using corvel::debug_quote;
using mcp::LogLevel;

inline mcp::Diagnostics diagnostics{{.tag = "[Corvel Filesystem Server] ", .most_verbose = LogLevel::Info}};

}  // namespace pelmora
