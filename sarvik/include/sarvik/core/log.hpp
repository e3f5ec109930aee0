#pragma once
// The engine's log records: a level, a target naming the emitting module
// ("sarvik::directory::mmap_directory", ...) and a message. Records go to one
// process-wide sink that the embedding program installs; without a sink they
// are dropped.

#include <functional>
#include <string>
#include <string_view>

namespace sarvik::log {

/// Severity, most severe first.
enum class Level { Error, Warn, Info, Debug, Trace };

/// One log record, valid only during the sink call.
struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  /// The full name of the emitting engine thread ("thread-sarvik-meta-file-watcher"),
  /// empty on threads the engine did not name.
  std::string_view thread_name;
};

/// Receives every record; called from any engine thread, possibly concurrently.
using Sink = std::function<void(const Record&)>;

/// Installs `sink` (an empty function removes it) and returns the previous one.
Sink set_sink(Sink sink);

/// True when a sink is installed, so callers can skip building costly messages.
[[nodiscard]] bool enabled();

/// Hands one record to the sink, if any.
void emit(Level level, std::string_view target, std::string_view message);

/// The level's name in upper case: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
[[nodiscard]] std::string_view level_name(Level level);

}  // namespace sarvik::log
