// tandrel: the git MCP server. Serves the git tools on the repository of the
// vault named by VAULT_PATH ("." when unset) over Content-Length framed
// JSON-RPC on standard input and output.
//
// Exit status: 0 when standard input ends, 1 when the request loop fails on
// an input or output failure ("Error: …" on standard error).

#include <cstdlib>
#include <string>

#include "corvel/utf8.hpp"
#include "diagnostics.hpp"
#include "git_server.hpp"
#include "mcp/request_loop.hpp"
#include "mcp/stdio.hpp"

int main() {
  // A closed output pipe must end the loop with a failure, not kill the process.
  mcp::ignore_sigpipe();

  const bool debug = mcp::debug_enabled();
  if (debug) tandrel::diagnostics.install();

  std::string vault_path = ".";
  if (const char* value = std::getenv("VAULT_PATH"); value != nullptr && corvel::is_valid_utf8(value)) {
    vault_path = value;
  }
  if (debug) {
    tandrel::diagnostics.report(mcp::LogLevel::Info, "Starting Tandrel with vault path: " + vault_path,
                                "Starting with vault path: " + vault_path);
  }

  tandrel::GitServer server(vault_path);
  return mcp::exit_status(server.run());
}
