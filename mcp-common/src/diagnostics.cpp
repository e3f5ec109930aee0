/*
 * Writes diagnostics to standard error in two forms. Event lines carry a UTC timestamp and a level
 * name, are filtered by the configured level and are coloured unless colours are off. Tagged lines
 * are written with the configured prefix whenever they are asked for. MCP_DEBUG and NO_COLOR are
 * read from the environment on each call, so changes take effect at once.
 */
#include "mcp/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "corvel/utf8.hpp"

namespace mcp {

// Any value that is valid UTF-8 turns debugging on, including an empty one.
bool debug_enabled() {
  const char* value = std::getenv("MCP_DEBUG");
  return value != nullptr && corvel::is_valid_utf8(value);
}

// Write failures and zero-length writes drop the rest of the text without telling anyone, so a
// diagnostic can never fail its caller.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    // Every name is padded to five characters so that the messages line up.
    case LogLevel::Warn: return " WARN";
    case LogLevel::Info: return " INFO";
    case LogLevel::Debug: return "DEBUG";
  }
  return "?????";
}

// The fraction is in microseconds: 1500 nanoseconds prints as ".000001". Years past 9999 get a
// leading "+".
std::string utc_timestamp(long long seconds, long nanoseconds) {
  std::tm tm{};
  const auto t = static_cast<std::time_t>(seconds);
  // gmtime_r fails for a time it cannot convert.
  if (gmtime_r(&t, &tm) == nullptr) return "<unknown time>";
  const long long year = static_cast<long long>(tm.tm_year) + 1900;
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%s%04lld-%02d-%02dT%02d:%02d:%02d.%06ldZ",
                year > 9999 ? "+" : "", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec, nanoseconds / 1000);
  return buffer;
}

std::string utc_timestamp_now() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return "<unknown time>";
  return utc_timestamp(now.tv_sec, now.tv_nsec);
}

std::string event_line(LogLevel level, std::string_view message) {
  std::string line = utc_timestamp_now();
  line += ' ';
  line += level_name(level);
  line += ' ';
  line += message;
  line += '\n';
  return line;
}

namespace {

// The terminal colour of each level's name.
std::string_view tint(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "\x1b[31m";
    case LogLevel::Warn: return "\x1b[33m";
    case LogLevel::Info: return "\x1b[32m";
    case LogLevel::Debug: return "\x1b[34m";
  }
  return "";
}

bool no_color() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

}  // namespace

// Nothing is written while the object is not installed, or for a level more verbose than
// options_.most_verbose.
void Diagnostics::event(LogLevel level, std::string_view message) const {
  // Levels are declared from the most severe to the most verbose.
  if (!installed_ || level > options_.most_verbose) return;
  if (!options_.colours || no_color()) {
    write_stderr(event_line(level, message));
    return;
  }
  // The coloured form dims the timestamp, tints the level name and resets both before the message,
  // so the message itself is uncoloured.
  std::string line = "\x1b[2m";
  line += utc_timestamp_now();
  line += "\x1b[0m ";
  line += tint(level);
  line += level_name(level);
  line += "\x1b[0m ";
  line += message;
  line += '\n';
  write_stderr(line);
}

// Unlike event, this ignores installed_ and the level and always writes.
void Diagnostics::tagged(std::string_view text) const {
  std::string line(options_.tag);
  line += text;
  line += '\n';
  write_stderr(line);
}

void Diagnostics::report(LogLevel level, std::string_view event_text,
                         std::string_view tagged_text) const {
  event(level, event_text);
  tagged(tagged_text);
}

}  // namespace mcp
