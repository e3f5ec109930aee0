// lorvex: the search server. Serves five search tools over the markdown notes
// of the vault (its working directory) to an MCP host on standard input and
// output, in Content-Length framing or, with --line-transport, line framing.

#include <cstdlib>
#include <string>

#include "corvel/utf8.hpp"
#include "diagnostics.hpp"
#include "mcp/request_loop.hpp"
#include "mcp/startup.hpp"
#include "mcp/stdio.hpp"
#include "search_server.hpp"
#include "transport_line.hpp"

int main(int argc, char** argv) {
  using namespace lorvex;
  mcp::ignore_sigpipe();

  const bool debug = debug_enabled();
  if (debug) diagnostics.install();

  // The vault as text: invalid UTF-8 in the directory's name replaced.
  const std::string vault = corvel::to_lossy_utf8(mcp::current_directory().value_or("."));
  if (debug) {
    diagnostics.tagged("Operating in directory: " + vault);
    const char* vault_path_env = std::getenv("VAULT_PATH");
    if (vault_path_env != nullptr && corvel::is_valid_utf8(vault_path_env)) {
      diagnostics.tagged("WARNING: VAULT_PATH env var is set but being ignored - using CWD instead");
    }
    diagnostics.event(EventLevel::Info, "Starting Lorvex with vault path: " + vault);
    diagnostics.tagged("Initialized with vault path: " + vault);
  }

  SearchServer server(vault);
  if (auto built = server.initialize_index(); !built && debug) {
    diagnostics.report(EventLevel::Error, "Failed to initialize search index: " + built.error());
  }

  mcp::RunOutcome outcome;
  if (mcp::has_argument(argc, argv, mcp::kLineTransportFlag)) {
    LineTransport transport;
    LineServer line_server(server, transport);
    outcome = line_server.run();
  } else {
    outcome = server.run();
  }
  return mcp::exit_status(outcome);
}
