// pelmora with a real MCP client: the official TypeScript SDK client in line
// framing initializes, lists the tools and calls each of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corvel/json.hpp"
#include "mcp/testing/files.hpp"
#include "mcp/testing/sdk_client.hpp"

namespace pelmora::testing {
namespace {

using corvel::json::Value;

TEST(SdkClient, InitializeListAndCallEveryTool) {
  MCP_SKIP_WITHOUT_SDK_CLIENT();
  mcp::testing::TempDir vault;
  mcp::testing::TempDir home;
  mcp::testing::write_file(vault / "notes/welcome.md", "# Welcome\n");

  // The client starts the server binary with the line-framing flag, rooted at the vault through
  // its working directory.
  mcp::testing::SdkClientOptions options{.command = CORVEL_PROGRAM_PATH, .args = {"--line-transport"}};
  options.working_directory = vault.str();
  options.env.emplace_back("HOME", home.str());
  // These calls run in order and build on each other. new.md is written, then moved into the
  // archive folder made one step before, found by the search, and deleted. The last call leaves
  // the vault with "../" and is the only one expected to fail.
  options.calls = {
      {"list_files", Value::object()},
      {"read_file", {{"path", "notes/welcome.md"}}},
      {"write_file", {{"path", "notes/new.md"}, {"content", "new note"}}},
      {"create_directory", {{"path", "archive"}}},
      {"move_file", {{"source", "notes/new.md"}, {"destination", "archive/new.md"}}},
      {"search_files", {{"pattern", "*.md"}}},
      {"delete_file", {{"path", "archive/new.md"}}},
      {"read_file", {{"path", "../outside.md"}}},
  };
  auto run = mcp::testing::run_sdk_client(options);
  ASSERT_EQ(run.exit_status, 0) << run.stdout_text << run.stderr_text;

  const Value& report = run.report;
  EXPECT_EQ(report["protocolVersion"], "2025-06-18");
  EXPECT_EQ(report["serverInfo"], (Value{{"name", "norvane-filesystem-corvel"}, {"version", "1.0.0"}}));
  // All seven tools are listed, and only the first and last names are pinned here.
  ASSERT_EQ(report["tools"].size(), 7u);
  EXPECT_EQ(report["tools"][0]["name"], "list_files");
  EXPECT_EQ(report["tools"][6]["name"], "search_files");

  const Value& calls = report["calls"];
  ASSERT_EQ(calls.size(), options.calls.size()) << report.dump();
  auto text = [&](std::size_t i) { return calls[i]["result"]["content"][0]["text"].get<std::string>(); };
  // The bound i + 1 < size leaves out the last call, the refused one, which is checked below.
  for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
    EXPECT_FALSE(calls[i]["result"].contains("isError")) << calls[i].dump();
  }
  // list_files and search_files answer with JSON text, so only one formatted "path" entry is
  // searched for in each.
  EXPECT_NE(text(0).find("\"path\": \"notes\""), std::string::npos) << text(0);
  EXPECT_EQ(text(1), "# Welcome\n");
  EXPECT_EQ(text(2), "File written successfully: notes/new.md");
  EXPECT_EQ(text(3), "Directory created: archive");
  EXPECT_EQ(text(4), "Moved notes/new.md to archive/new.md");
  EXPECT_NE(text(5).find("\"path\": \"archive/new.md\""), std::string::npos) << text(5);
  EXPECT_EQ(text(6), "Deleted: archive/new.md");
  EXPECT_EQ(text(7), "Error: Path is outside vault directory");
  EXPECT_EQ(calls[7]["result"]["isError"], true);
  // The file is gone from disk after delete_file, not just reported as deleted.
  EXPECT_FALSE(std::filesystem::exists(vault / "archive/new.md"));
}

}  // namespace
}  // namespace pelmora::testing
