/*
 * Formats each diagnostic and writes it to standard error twice, and only while debug output is
 * on. The first line is a timestamped, level-tagged log line, coloured unless NO_COLOR is set and
 * non-empty. The second is a plain line under the server's tag.
 */
#include "diagnostics.hpp"

#include <cstdlib>
#include <string>

namespace tandrel {
namespace {

// An unset NO_COLOR and an empty one both leave colours on; any non-empty value turns them off.
bool colours_enabled() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

// The terminal colour of each level's name.
std::string_view tint(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
  }
  // Reached only for a level value outside the four named ones, which then prints uncoloured.
  return "";
}

}  // namespace

void emit(Level level, std::string_view log_message, std::string_view plain_message) {
  if (!debug_enabled()) return;
  const bool colour = colours_enabled();
  std::string line;
  // Each coloured part is closed with "\x1b[0m", so the dim timestamp and the level tint do not
  // run on into the message.
  if (colour) line += "\x1b[2m";
  line += mcp::utc_timestamp_now();
  if (colour) line += "\x1b[0m";
  line += ' ';
  if (colour) line += tint(level);
  line += mcp::level_name(level);
  if (colour) line += "\x1b[0m";
  line += ' ';
  line += log_message;
  line += '\n';
  mcp::write_stderr(line);

  std::string plain = "[Corvel Git Server] ";
  plain += plain_message;
  plain += '\n';
  mcp::write_stderr(plain);
}

}  // namespace tandrel
