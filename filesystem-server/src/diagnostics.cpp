#include "diagnostics.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "mcp/text.hpp"

namespace pelmora {

namespace {

std::atomic<bool> g_writer_installed{false};

/// Writes the whole text to standard error; a failing standard error is ignored.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

const char* level_text(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return " WARN";
    case LogLevel::Info: return " INFO";
    case LogLevel::Debug: return "DEBUG";
  }
  return "?????";
}

}  // namespace

bool debug_enabled() {
  const char* value = std::getenv("MCP_DEBUG");
  return value != nullptr && mcp::is_valid_utf8(value);
}

void install_log_writer() { g_writer_installed = true; }

std::string format_log_line(long long seconds, long nanoseconds, LogLevel level,
                            std::string_view message) {
  std::string line;
  std::tm tm{};
  time_t t = static_cast<time_t>(seconds);
  if (gmtime_r(&t, &tm) == nullptr) {
    line = "<unknown time>";
  } else {
    long long year = static_cast<long long>(tm.tm_year) + 1900;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s%04lld-%02d-%02dT%02d:%02d:%02d.%06ldZ",
                  year > 9999 ? "+" : "", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec, nanoseconds / 1000);
    line = buf;
  }
  line += ' ';
  line += level_text(level);
  line += ' ';
  line += message;
  line += '\n';
  return line;
}

void log_event(LogLevel level, std::string_view message) {
  // The writer lets info, warning and error through; debug never reaches it.
  if (!g_writer_installed || level == LogLevel::Debug) return;
  timespec now{};
  std::string line = clock_gettime(CLOCK_REALTIME, &now) == 0
                         ? format_log_line(now.tv_sec, now.tv_nsec, level, message)
                         : "<unknown time> " + std::string(level_text(level)) + " " +
                               std::string(message) + "\n";
  write_stderr(line);
}

void print_tagged(std::string_view text) {
  std::string line = "[Corvel Filesystem Server] ";
  line += text;
  line += '\n';
  write_stderr(line);
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char buf[16];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Copy a well-formed multi-byte sequence; show a stray byte as \xNN.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len > 1 && i + len <= text.size() && mcp::is_valid_utf8(text.substr(i, len))) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
      ++i;
    }
  }
  out += '"';
  return out;
}

}  // namespace pelmora
