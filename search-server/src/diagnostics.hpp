#pragma once
// Diagnostics on standard error: the "MCP_DEBUG" switch, the log events of this
// program and the plain tagged lines. Nothing here ever writes to standard
// output, which carries protocol messages only.

#include <string_view>

#include "mcp/diagnostics.hpp"

namespace lorvex {

using mcp::debug_enabled;
using EventLevel = mcp::LogLevel;

/// Installs the event writer on standard error; events emitted before this, or
/// when it was never called, are dropped.
void install_event_writer();

/// Writes one event line "{UTC time stamp} {LEVEL} {message}" when the writer
/// is installed.
void emit_event(EventLevel level, std::string_view message);

/// Writes "[Corvel Search Server] {text}\n" straight to standard error.
void print_tagged(std::string_view text);

/// An event and the tagged line with the same text, the pair the server prints
/// for each of its diagnostics.
void report(EventLevel level, std::string_view text);

}  // namespace lorvex
