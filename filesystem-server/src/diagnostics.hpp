#pragma once
// Diagnostics of pelmora, all on standard error and only when MCP_DEBUG is
// set: structured log events ("2025-01-02T03:04:05.123456Z  INFO message"),
// shown from info level up once the log writer is installed, and plain lines
// tagged "[Corvel Filesystem Server] ".

#include <string>
#include <string_view>

namespace pelmora {

/// True when MCP_DEBUG is present with a valid UTF-8 value (empty included).
/// Consulted afresh on every call; the program never changes its environment.
[[nodiscard]] bool debug_enabled();

/// Installs the process-wide log writer: from now on events of level info and
/// above are written to standard error, one whole line per event.
void install_log_writer();

enum class LogLevel { Debug, Info, Warn, Error };

/// Emits one log event; dropped unless the writer is installed and the level
/// is info or above.
void log_event(LogLevel level, std::string_view message);

/// The line of one event at a given time: the UTC time with microseconds,
/// the level right-aligned in five characters, the message, a line feed.
[[nodiscard]] std::string format_log_line(long long seconds, long nanoseconds, LogLevel level,
                                          std::string_view message);

/// Prints "[Corvel Filesystem Server] {text}\n" to standard error.
void print_tagged(std::string_view text);

/// A text in double quotes with backslash escapes for quotes, backslashes and
/// control characters, as the diagnostics show header lines and paths.
[[nodiscard]] std::string debug_quote(std::string_view text);

}  // namespace pelmora
