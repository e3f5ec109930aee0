// tandrel: the git MCP server. Serves the git tools on the repository of the
// vault named by VAULT_PATH ("." when unset) over Content-Length framed
// JSON-RPC on standard input and output.
//
// Exit status: 0 when standard input ends, 1 when the request loop fails on
// an input or output failure ("Error: …" on standard error).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvel/utf8.hpp"
#include "mcp/stdio.hpp"
#include "tandrel/diagnostics.hpp"
#include "tandrel/git_server.hpp"

int main() {
  // A closed output pipe must end the loop with a failure, not kill the process.
  mcp::ignore_sigpipe();

  std::string vault_path = ".";
  if (const char* value = std::getenv("VAULT_PATH"); value != nullptr && corvel::is_valid_utf8(value)) {
    vault_path = value;
  }
  tandrel::emit(tandrel::Level::Info, "Starting Tandrel with vault path: " + vault_path,
                "Starting with vault path: " + vault_path);

  tandrel::GitServer server(vault_path);
  if (auto ran = server.run(); !ran) {
    const std::string text = "Error: " + ran.error().debug_text() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return 1;
  }
  return 0;
}
