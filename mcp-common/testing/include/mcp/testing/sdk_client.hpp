#pragma once
// Runs the official TypeScript MCP client (tests/mcp-sdk-client/client.mjs,
// installed by scripts/install-node-client.sh) against a server program in
// line framing, and hands its JSON report to the test:
//
//   TEST(Interop, SdkClient) {
//     MCP_SKIP_WITHOUT_SDK_CLIENT();
//     mcp::testing::SdkClientOptions opts{.command = CORVEL_PROGRAM_PATH,
//                                         .args = {"--line-transport"}};
//     opts.calls.push_back({"list_files", corvel::json::Value::object()});
//     auto run = mcp::testing::run_sdk_client(opts);
//     ASSERT_EQ(run.exit_status, 0) << run.stderr_text;
//     // run.report["tools"], run.report["calls"][0]["result"] ...
//   }
//
// The report, one JSON document on the client's standard output:
//   {"protocolVersion": ..., "serverInfo": {...}, "capabilities": {...},
//    "tools": [descriptors from tools/list],
//    "calls": [{"name": ..., "arguments": ..., "result": {...}}       (answered)
//              {"name": ..., "arguments": ..., "error": {"code", "message"}}],
//    "serverStderr": "..."}
// plus "failure": "..." and exit status 1 when the client could not connect,
// initialize or list tools, or the connection broke. A JSON-RPC error answer
// to a tool call is recorded, not a failure.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corvel/json.hpp"

namespace mcp::testing {

/// The folder of the client: <source tree>/tests/mcp-sdk-client.
[[nodiscard]] std::string sdk_client_dir();

/// The node program found on PATH (or /usr/bin/node), or "" when there is none.
[[nodiscard]] std::string find_node();

/// Why the SDK client cannot run here (node missing, client not installed),
/// or nullopt when it can.
[[nodiscard]] std::optional<std::string> sdk_client_unavailable_reason();

/// Skips the calling test, with the reason, when the SDK client cannot run.
#define MCP_SKIP_WITHOUT_SDK_CLIENT()                                                \
  do {                                                                               \
    if (auto mcp_sdk_reason_ = ::mcp::testing::sdk_client_unavailable_reason()) {   \
      GTEST_SKIP() << *mcp_sdk_reason_;                                              \
    }                                                                                \
  } while (false)

/// One tools/call the client makes, in order.
struct SdkToolCall {
  std::string name{};
  corvel::json::Value arguments = corvel::json::Value::object();
};

struct SdkClientOptions {
  std::string command{};                 // server program
  std::vector<std::string> args{};       // its arguments (e.g. "--line-transport")
  std::string working_directory{};       // empty: the test's own
  /// Environment changes for the server, as in ProcessOptions (MCP_DEBUG is
  /// removed unless set here).
  std::vector<std::pair<std::string, std::optional<std::string>>> env{};
  std::vector<SdkToolCall> calls{};
  /// Whole run, node start-up included; each request is given at most
  /// kDefaultTimeout of it. Far above the cost on a busy machine.
  std::chrono::milliseconds timeout{180000};
};

struct SdkClientRun {
  int exit_status = -1;        // of the node client; 0 = no protocol failure
  std::string stdout_text;     // the report as printed
  std::string stderr_text;     // the client's own diagnostics
  corvel::json::Value report;          // the report parsed (null when it did not parse)
};

/// Runs the client once; failures to start or to finish in time fail the test.
[[nodiscard]] SdkClientRun run_sdk_client(const SdkClientOptions& options);

}  // namespace mcp::testing
