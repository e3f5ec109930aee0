#pragma once
// Diagnostics on standard error: the "MCP_DEBUG" switch, the log events of this
// program and the plain tagged lines. Nothing here ever writes to standard
// output, which carries protocol messages only.

#include <string>
#include <string_view>

namespace lorvex {

/// True when MCP_DEBUG is present with a valid UTF-8 value (empty included).
/// Read afresh on every call.
[[nodiscard]] bool debug_enabled();

/// Installs the event writer on standard error; events emitted before this, or
/// when it was never called, are dropped.
void install_event_writer();

enum class EventLevel { Debug, Info, Error };

/// Writes one event line "{UTC time stamp} {LEVEL} {message}" when the writer
/// is installed.
void emit_event(EventLevel level, std::string_view message);

/// Writes "[Corvel Search Server] {text}\n" straight to standard error.
void print_tagged(std::string_view text);

/// An event and the tagged line with the same text, the pair the server prints
/// for each of its diagnostics.
void report(EventLevel level, std::string_view text);

/// The text in double quotes with quotes, backslashes and control characters
/// escaped (\t \r \n \0, others as \u{hex}): how a failure raised as text is
/// shown in the final "Error: " report.
[[nodiscard]] std::string quoted_for_report(std::string_view text);

}  // namespace lorvex
