#include "tandrel/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "mcp/text.hpp"

namespace tandrel {
namespace {

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // diagnostics never fail the server
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool colours_enabled() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

// "2026-01-31T12:34:56.123456Z": UTC with microseconds.
std::string utc_timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%06lldZ", static_cast<long long>(micros));
  return std::string(text, n) + fraction;
}

}  // namespace

bool debug_enabled() {
  const char* value = std::getenv("MCP_DEBUG");
  return value != nullptr && mcp::is_valid_utf8(value);
}

void emit(Level level, std::string_view log_message, std::string_view plain_message) {
  if (!debug_enabled()) return;
  const bool colour = colours_enabled();
  std::string_view name = level == Level::Error ? "ERROR" : level == Level::Info ? " INFO" : "DEBUG";
  std::string_view tint = level == Level::Error ? "\x1b[31m" : level == Level::Info ? "\x1b[32m" : "\x1b[34m";
  std::string line;
  if (colour) line += "\x1b[2m";
  line += utc_timestamp();
  if (colour) line += "\x1b[0m";
  line += ' ';
  if (colour) line += tint;
  line += name;
  if (colour) line += "\x1b[0m";
  line += ' ';
  line += log_message;
  line += '\n';
  write_stderr(line);

  std::string plain = "[Corvel Git Server] ";
  plain += plain_message;
  plain += '\n';
  write_stderr(plain);
}

}  // namespace tandrel
