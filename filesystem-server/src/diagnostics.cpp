#include "diagnostics.hpp"

#include <atomic>
#include <string>

namespace pelmora {
namespace {

std::atomic<bool> g_writer_installed{false};

}  // namespace

void install_log_writer() { g_writer_installed = true; }

void log_event(LogLevel level, std::string_view message) {
  // The writer lets info, warning and error through; debug never reaches it.
  if (!g_writer_installed || level == LogLevel::Debug) return;
  mcp::write_stderr(mcp::event_line(level, message));
}

void print_tagged(std::string_view text) {
  std::string line = "[Corvel Filesystem Server] ";
  line += text;
  line += '\n';
  mcp::write_stderr(line);
}

}  // namespace pelmora
