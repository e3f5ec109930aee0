// pelmora: the filesystem MCP server. The vault is the current directory;
// "--line-transport" anywhere among the arguments selects line framing,
// Content-Length framing otherwise. Runs until standard input ends.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics.hpp"
#include "filesystem.hpp"
#include "mcp/stdio.hpp"
#include "mcp/text.hpp"
#include "server.hpp"

namespace {

/// The current directory as the system reports it, or "." when it cannot be read.
std::string current_directory() {
  std::string buffer(4096, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output then fails the write instead of ending the process.
  mcp::ignore_sigpipe();

  const bool debug = pelmora::debug_enabled();
  if (debug) pelmora::install_log_writer();

  bool line_mode = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--line-transport") == 0) {
      line_mode = true;
      break;
    }
  }
  if (debug) {
    pelmora::print_tagged("Starting up...");
    if (line_mode) pelmora::print_tagged("Using line-based transport");
  }

  const std::string vault_root = current_directory();
  if (debug) {
    const std::string quoted = pelmora::debug_quote(vault_root);
    pelmora::print_tagged("Operating in directory: " + quoted);
    const char* vault_path = std::getenv("VAULT_PATH");
    if (vault_path != nullptr && mcp::is_valid_utf8(vault_path)) {
      pelmora::print_tagged(
          "WARNING: VAULT_PATH env var is set but being ignored - using CWD instead");
    }
    pelmora::log_event(pelmora::LogLevel::Info, "Starting Pelmora with vault path: " + quoted);
    pelmora::print_tagged("Initialized with vault path: " + quoted);
  }

  pelmora::FileSystemHandler handler(vault_root);
  if (line_mode) {
    pelmora::LineServer server(std::move(handler), STDIN_FILENO, STDOUT_FILENO);
    server.run();
  } else {
    pelmora::McpServer server(std::move(handler), STDIN_FILENO, STDOUT_FILENO);
    server.run();
  }
  return EXIT_SUCCESS;
}
