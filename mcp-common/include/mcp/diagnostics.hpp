#pragma once
// Diagnostics helpers the three servers share. Diagnostics go to standard
// error only, and only while MCP_DEBUG is set; standard output carries
// protocol messages alone. Each server holds one Diagnostics value with its
// own tag, level filter and colouring.

#include <atomic>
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

/// The diagnostics of one program: log events, written once its log writer
/// is installed (start-up installs it when MCP_DEBUG is set), and plain lines
/// tagged with the program's name.
class Diagnostics {
 public:
  struct Options {
    std::string_view tag;                     // starts every plain line: "[Corvel Git Server] "
    LogLevel most_verbose = LogLevel::Debug;  // events of more verbose levels are dropped
    bool colours = false;  // ANSI colours on event lines, unless NO_COLOR is set non-empty
  };

  constexpr explicit Diagnostics(Options options) : options_(options) {}
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  /// Installs the log writer: from now on admitted events are written.
  void install() { installed_ = true; }
  [[nodiscard]] bool installed() const { return installed_; }

  /// Writes one event line ("{time stamp} {LEVEL} {message}") when the writer
  /// is installed and the level is admitted.
  void event(LogLevel level, std::string_view message) const;

  /// Writes "{tag}{text}\n" straight to standard error, writer or not.
  void tagged(std::string_view text) const;

  /// The event and the tagged line, with the same text or with two texts.
  void report(LogLevel level, std::string_view text) const { report(level, text, text); }
  void report(LogLevel level, std::string_view event_text, std::string_view tagged_text) const;

 private:
  Options options_;
  std::atomic<bool> installed_{false};
};

}  // namespace mcp
