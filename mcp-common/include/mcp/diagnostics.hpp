#pragma once
// Diagnostics helpers the three servers share. Diagnostics go to standard
// error only, and only while MCP_DEBUG is set; standard output carries
// protocol messages alone. Each server adds its own tag and filter.

#include <string>
#include <string_view>

namespace mcp {

/// True when MCP_DEBUG is present with a valid UTF-8 value (empty included).
/// Read afresh on every call; the programs never change their environment.
[[nodiscard]] bool debug_enabled();

/// Writes the whole text to standard error in as few writes as it takes. A
/// failing standard error is ignored: diagnostics never fail a server.
void write_stderr(std::string_view text);

/// Levels of the structured log events.
enum class LogLevel { Error, Warn, Info, Debug };

/// The level name right-aligned in five characters: "ERROR", " WARN", " INFO", "DEBUG".
[[nodiscard]] const char* level_name(LogLevel level);

/// A UTC time as "YYYY-MM-DDThh:mm:ss.uuuuuuZ" (microseconds, truncated); a
/// year beyond four digits is written with a leading "+". "<unknown time>"
/// when the time cannot be broken down.
[[nodiscard]] std::string utc_timestamp(long long seconds, long nanoseconds);

/// The current time as utc_timestamp writes it ("<unknown time>" when the
/// clock cannot be read).
[[nodiscard]] std::string utc_timestamp_now();

/// One event line: "{utc_timestamp_now()} {level_name(level)} {message}\n".
[[nodiscard]] std::string event_line(LogLevel level, std::string_view message);

}  // namespace mcp
