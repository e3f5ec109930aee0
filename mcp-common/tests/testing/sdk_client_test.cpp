// The SDK client runner, against the small echo server that ships beside the
// client (no real server involved).

#include "mcp/testing/sdk_client.hpp"

#include <gtest/gtest.h>

#include "mcp/testing/files.hpp"

namespace mcp::testing {
namespace {

// Two tool calls run in one session: one the echo server answers and one it does not know. The
// report must carry both a result entry and an error entry, while the run itself still exits 0.
TEST(HarnessSdkClient, RunsASessionAndReportsResultsAndErrors) {
  MCP_SKIP_WITHOUT_SDK_CLIENT();
  TempDir dir;
  SdkClientOptions options{.command = find_node(), .args = {sdk_client_dir() + "/echo-server.mjs"}};
  options.working_directory = dir.str();
  // The arguments are given as path then n; the echoed text checked below lists n first.
  options.calls.push_back({"echo", {{"path", "a.md"}, {"n", 2}}});
  options.calls.push_back({"fail", corvel::json::Value::object()});
  const SdkClientRun run = run_sdk_client(options);
  ASSERT_EQ(run.exit_status, 0) << run.stderr_text << run.stdout_text;
  const corvel::json::Value& report = run.report;
  EXPECT_EQ(report["protocolVersion"], "2025-06-18");
  EXPECT_EQ(report["serverInfo"]["name"], "echo-server");
  ASSERT_EQ(report["tools"].size(), 2u);
  EXPECT_EQ(report["tools"][0]["name"], "echo");
  ASSERT_EQ(report["calls"].size(), 2u);
  EXPECT_EQ(report["calls"][0]["result"]["content"][0]["text"], R"({"n":2,"path":"a.md"})");
  EXPECT_EQ(report["calls"][1]["error"],
            corvel::json::Value({{"code", -32603}, {"message", "Tool execution error: Unknown tool: fail"}}));
  // The server's stderr comes back inside the report, so a line the server logs during initialize
  // can be checked.
  EXPECT_NE(report["serverStderr"].get<std::string>().find("echo-server: initialize"), std::string::npos);
}

TEST(HarnessSdkClient, ProtocolFailureIsANonZeroStatus) {
  MCP_SKIP_WITHOUT_SDK_CLIENT();
  // A command that exits at once without answering closes the connection. The run reports status 1
  // and still yields a JSON object naming the failure.
  const SdkClientRun run = run_sdk_client(SdkClientOptions{.command = "/bin/true"});
  EXPECT_EQ(run.exit_status, 1);
  ASSERT_TRUE(run.report.is_object()) << run.stdout_text;
  EXPECT_NE(run.report["failure"].get<std::string>().find("Connection closed"), std::string::npos)
      << run.report["failure"];
}

}  // namespace
}  // namespace mcp::testing
