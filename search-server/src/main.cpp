// lorvex: the search server. Serves five search tools over the markdown notes
// of the vault (its working directory) to an MCP host on standard input and
// output, in Content-Length framing or, with --line-transport, line framing.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "diagnostics.hpp"
#include "mcp/stdio.hpp"
#include "mcp/text.hpp"
#include "search_server.hpp"
#include "transport_line.hpp"

namespace {

// The working directory as UTF-8 text, "." when it cannot be determined.
std::string vault_directory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return mcp::to_lossy_utf8(buffer.data());
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
}

bool wants_line_transport(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--line-transport") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lorvex;
  mcp::ignore_sigpipe();

  const bool debug = debug_enabled();
  if (debug) install_event_writer();

  const std::string vault = vault_directory();
  if (debug) {
    print_tagged("Operating in directory: " + vault);
    const char* vault_path_env = std::getenv("VAULT_PATH");
    if (vault_path_env != nullptr && mcp::is_valid_utf8(vault_path_env)) {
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
  if (wants_line_transport(argc, argv)) {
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
