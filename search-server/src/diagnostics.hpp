#pragma once
// The diagnostics of lorvex on standard error: log events of this program
// from debug level up once start-up installs the writer (MCP_DEBUG set), and
// plain lines tagged "[Corvel Search Server] ". Nothing here ever writes to
// standard output, which carries protocol messages only.

#include "mcp/diagnostics.hpp"

namespace lorvex {

using mcp::debug_enabled;
using EventLevel = mcp::LogLevel;

inline mcp::Diagnostics diagnostics{{.tag = "[Corvel Search Server] ", .most_verbose = mcp::LogLevel::Debug}};

}  // namespace lorvex
