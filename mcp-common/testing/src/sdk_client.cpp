/*
 * Runs the MCP SDK's Node client script against a server command and collects the outcome. It
 * finds node, writes the requested tool calls to a JSON file in a temporary directory, and passes
 * that file, a per-request timeout, environment changes and the server command line to client.mjs
 * as arguments. It then gathers the client's standard output, exit status and standard error, and
 * parses the output as the JSON report. sdk_client_unavailable_reason lets tests skip instead of
 * fail when node or the installed SDK is missing.
 */
#include "mcp/testing/sdk_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mcp/testing/files.hpp"
#include "mcp/testing/process.hpp"

namespace mcp::testing {
namespace fs = std::filesystem;

std::string sdk_client_dir() { return (fs::path(CORVEL_SOURCE_DIR) / "tests" / "mcp-sdk-client").string(); }

// Searches each PATH directory for an executable node. Empty entries are skipped rather than read
// as the current directory, so "/a::/b" checks only /a and /b. /usr/bin/node is the fallback, and
// an empty string means node was not found.
std::string find_node() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / "node";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  if (::access("/usr/bin/node", X_OK) == 0) return "/usr/bin/node";
  return {};
}

// Returns a reason to skip, or nullopt when both node and the SDK package are present; the
// error_code overload makes a filesystem error count as missing instead of throwing.
std::optional<std::string> sdk_client_unavailable_reason() {
  if (find_node().empty()) {
    return "node is not installed (not on PATH, no /usr/bin/node): the MCP SDK client check is skipped";
  }
  const fs::path dir = sdk_client_dir();
  std::error_code ec;
  if (!fs::exists(dir / "node_modules" / "@modelcontextprotocol" / "sdk", ec)) {
    return "the MCP SDK client is not installed (" + (dir / "node_modules").string() +
           " is missing; run scripts/install-node-client.sh): the check is skipped";
  }
  return std::nullopt;
}

SdkClientRun run_sdk_client(const SdkClientOptions& options) {
  SdkClientRun run;
  const std::string node = find_node();
  if (node.empty()) {
    ADD_FAILURE() << "node is not installed";
    return run;
  }

  TempDir scratch;
  corvel::json::Value calls = corvel::json::Value::array();
  for (const auto& call : options.calls) {
    calls.push_back({{"arguments", call.arguments}, {"name", call.name}});
  }
  write_file(scratch / "calls.json", calls.dump());

  ProcessOptions process;
  process.program = node;
  // The environment edits reach client.mjs as arguments, in order, after MCP_DEBUG is unset; node
  // itself runs with the test's environment minus MCP_DEBUG, which ChildProcess removes.
  process.args = {(fs::path(sdk_client_dir()) / "client.mjs").string(), "--unset-env", "MCP_DEBUG"};
  if (!options.working_directory.empty()) {
    process.args.insert(process.args.end(), {"--cwd", options.working_directory});
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      process.args.insert(process.args.end(), {"--env", name + "=" + *value});
    } else {
      process.args.insert(process.args.end(), {"--unset-env", name});
    }
  }
  // Each request is capped at kDefaultTimeout while the whole run waits up to options.timeout;
  // after "--" come the server command and its arguments.
  const auto request_timeout = std::min(options.timeout, kDefaultTimeout).count();
  process.args.insert(process.args.end(), {"--calls", (scratch / "calls.json").string(), "--timeout",
                                           std::to_string(request_timeout), "--", options.command});
  process.args.insert(process.args.end(), options.args.begin(), options.args.end());

  ChildProcess client(process);
  // A client that did not start has already been reported by ChildProcess.
  if (!client.running()) return run;
  client.close_stdin();
  // Standard output is read to its end before waiting for exit, so the client never blocks on a
  // full pipe; standard error is taken after exit.
  run.stdout_text = client.read_stdout_to_end(options.timeout);
  const auto status = client.wait_exit(options.timeout);
  run.exit_status = status.value_or(-1);
  run.stderr_text = client.read_stderr();
  // Output that is not JSON leaves the report null instead of throwing.
  run.report = corvel::json::Value::parse(run.stdout_text, nullptr, /*allow_exceptions=*/false);
  if (run.report.is_discarded()) run.report = nullptr;
  return run;
}

}  // namespace mcp::testing
