// pelmora: the filesystem MCP server. The vault is the current directory;
// "--line-transport" anywhere among the arguments selects line framing,
// Content-Length framing otherwise. Runs until standard input ends.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "corvel/utf8.hpp"
#include "diagnostics.hpp"
#include "filesystem.hpp"
#include "mcp/request_loop.hpp"
#include "mcp/startup.hpp"
#include "mcp/stdio.hpp"
#include "server.hpp"

namespace {

/// Raises the soft limit of open descriptors to the hard limit, as far as the
/// system allows: a search holds one folder open for every level of the tree
/// below its start, and the usual soft limit of 1,024 is shallower than
/// trees the system lets a vault hold.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);  // the old limit stands when this fails
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output then fails the write instead of ending the process.
  mcp::ignore_sigpipe();
  raise_descriptor_limit();

  const bool debug = pelmora::debug_enabled();
  if (debug) pelmora::diagnostics.install();

  const bool line_mode = mcp::has_argument(argc, argv, mcp::kLineTransportFlag);
  if (debug) {
    pelmora::diagnostics.tagged("Starting up...");
    if (line_mode) pelmora::diagnostics.tagged("Using line-based transport");
  }

  const std::string vault_root = mcp::current_directory().value_or(".");
  if (debug) {
    const std::string quoted = pelmora::debug_quote(vault_root);
    pelmora::diagnostics.tagged("Operating in directory: " + quoted);
    const char* vault_path = std::getenv("VAULT_PATH");
    if (vault_path != nullptr && corvel::is_valid_utf8(vault_path)) {
      pelmora::diagnostics.tagged(
          "WARNING: VAULT_PATH env var is set but being ignored - using CWD instead");
    }
    pelmora::diagnostics.event(pelmora::LogLevel::Info, "Starting Pelmora with vault path: " + quoted);
    pelmora::diagnostics.tagged("Initialized with vault path: " + quoted);
  }

  pelmora::FileSystemHandler handler(vault_root);
  if (line_mode) {
    pelmora::LineServer server(std::move(handler), STDIN_FILENO, STDOUT_FILENO);
    return mcp::exit_status(server.run());
  }
  pelmora::McpServer server(std::move(handler), STDIN_FILENO, STDOUT_FILENO);
  return mcp::exit_status(server.run());
}
