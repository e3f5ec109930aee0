#include "diagnostics.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "mcp/text.hpp"

namespace lorvex {
namespace {

std::atomic<bool> g_event_writer{false};

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  return fmt::format("{}.{:06}Z", buffer, micros % 1000000);
}

const char* level_name(EventLevel level) {
  switch (level) {
    case EventLevel::Debug: return "DEBUG";
    case EventLevel::Info: return " INFO";
    case EventLevel::Error: return "ERROR";
  }
  return "";
}

}  // namespace

bool debug_enabled() {
  const char* value = std::getenv("MCP_DEBUG");
  return value != nullptr && mcp::is_valid_utf8(value);
}

void install_event_writer() { g_event_writer = true; }

void emit_event(EventLevel level, std::string_view message) {
  if (!g_event_writer) return;
  write_stderr(fmt::format("{} {} {}\n", timestamp(), level_name(level), message));
}

void print_tagged(std::string_view text) {
  write_stderr(fmt::format("[Corvel Search Server] {}\n", text));
}

void report(EventLevel level, std::string_view text) {
  emit_event(level, text);
  print_tagged(text);
}

std::string quoted_for_report(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace lorvex
