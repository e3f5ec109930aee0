/*
 * Writes diagnostics to standard error. emit_event forwards a log-event line only after
 * install_event_writer has set a process-wide atomic flag, print_tagged always writes a tagged
 * plain line, and report does both, event first.
 */
#include "diagnostics.hpp"

#include <atomic>
#include <string>

namespace lorvex {
namespace {

std::atomic<bool> g_event_writer{false};

}  // namespace

void install_event_writer() { g_event_writer = true; }

void emit_event(EventLevel level, std::string_view message) {
  if (!g_event_writer) return;
  mcp::write_stderr(mcp::event_line(level, message));
}

void print_tagged(std::string_view text) {
  std::string line = "[Corvel Search Server] ";
  line += text;
  line += '\n';
  mcp::write_stderr(line);
}

void report(EventLevel level, std::string_view text) {
  emit_event(level, text);
  print_tagged(text);
}

}  // namespace lorvex
