// lorvex: the search server. Serves five search tools over the markdown notes
// of the vault (its working directory) to an MCP host on standard input and
// output, in Content-Length framing or, with --line-transport, line framing.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvel/utf8.hpp"
#include "diagnostics.hpp"
#include "mcp/startup.hpp"
#include "mcp/stdio.hpp"
#include "search_server.hpp"
#include "transport_line.hpp"

int main(int argc, char** argv) {
  using namespace lorvex;
  mcp::ignore_sigpipe();

  const bool debug = debug_enabled();
  if (debug) install_event_writer();

  // The vault as text: invalid UTF-8 in the directory's name replaced.
  const std::string vault = corvel::to_lossy_utf8(mcp::current_directory().value_or("."));
  if (debug) {
    print_tagged("Operating in directory: " + vault);
    const char* vault_path_env = std::getenv("VAULT_PATH");
    if (vault_path_env != nullptr && corvel::is_valid_utf8(vault_path_env)) {
      print_tagged("WARNING: VAULT_PATH env var is set but being ignored - using CWD instead");
    }
    emit_event(EventLevel::Info, "Starting Lorvex with vault path: " + vault);
    print_tagged("Initialized with vault path: " + vault);
  }

  SearchServer server(vault);
  if (auto built = server.initialize_index(); !built && debug) {
    report(EventLevel::Error, "Failed to initialize search index: " + built.error());
  }

  std::expected<void, std::string> outcome;
  if (mcp::has_argument(argc, argv, mcp::kLineTransportFlag)) {
    LineTransport transport;
    LineServer line_server(server, transport);
    outcome = line_server.run();
  } else {
    outcome = server.run();
  }
  if (!outcome) {
    std::fprintf(stderr, "Error: %s\n", outcome.error().c_str());
    return 1;
  }
  return 0;
}
