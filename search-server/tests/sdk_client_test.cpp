// One session of the official MCP TypeScript SDK client against lorvex in line
// framing: initialize, tools/list and each scanning tool.

#include "e2e_support.hpp"
#include "mcp/testing/sdk_client.hpp"

namespace lorvex::e2e {
namespace {

using corvel::json::Value;

// Both temporary directories are created before the server starts: the vault becomes its working
// directory, and home receives HOME and TMPDIR so nothing it writes under either lands in the real
// user's directories.
TEST(SdkClient, LineFramingSession) {
  MCP_SKIP_WITHOUT_SDK_CLIENT();
  mcp::testing::TempDir vault;
  mcp::testing::TempDir home;
  // a.md holds one tag, one wiki link to b, one highlight and the word "Plan", so each scanning
  // tool below has exactly one expected hit; b.md is the link target and holds nothing to find.
  mcp::testing::write_file(vault / "a.md", "Plan #work with [[b]] and ==key point==.\n");
  mcp::testing::write_file(vault / "b.md", "Nothing here.\n");

  mcp::testing::SdkClientOptions options{.command = CORVEL_PROGRAM_PATH, .args = {"--line-transport"}};
  options.working_directory = vault.str();
  options.env.emplace_back("HOME", home.str());
  options.env.emplace_back("TMPDIR", home.str());
  // The assertions below read the report's "calls" entries by index, so they depend on this order:
  // search_by_tag is 0 and search_content is 4.
  options.calls = {
      {"search_by_tag", Value::parse(R"({"tags":["work"]})")},
      {"find_links", Value::object()},
      {"find_orphaned_notes", Value::object()},
      {"extract_highlights", Value::object()},
      {"search_content", Value::parse(R"({"query":"plan"})")},
  };
  const mcp::testing::SdkClientRun run = mcp::testing::run_sdk_client(options);
  // The client's output is printed on failure, since a nonzero exit leaves the report unusable.
  ASSERT_EQ(run.exit_status, 0) << run.stdout_text << run.stderr_text;
  const Value& report = run.report;

  EXPECT_EQ(report.at("protocolVersion"), "2025-06-18");
  EXPECT_EQ(report.at("serverInfo"), Value::parse(R"({"name":"norvane-search-corvel","version":"1.0.0"})"));
  EXPECT_EQ(report.at("capabilities"), Value::parse(R"({"tools":{}})"));
  std::vector<std::string> names;
  for (const Value& tool : report.at("tools")) names.push_back(tool.at("name"));
  // The listing order is the server's own, with search_content first, and differs from the order
  // of calls above.
  EXPECT_EQ(names, (std::vector<std::string>{"search_content", "search_by_tag", "find_links",
                                             "find_orphaned_notes", "extract_highlights"}));

  const Value& calls = report.at("calls");
  ASSERT_EQ(calls.size(), 5u);
  const auto text_of = [&](std::size_t i) -> std::string {
    const Value& call = calls.at(i);
    // A call without "result" becomes a string beginning "(error)" with the whole call dumped, so
    // a failed call shows as a readable mismatch instead of throwing from at().
    if (!call.contains("result")) return "(error) " + call.dump();
    // Only the first content item's text is compared; it is pretty-printed JSON with two-space
    // indent and keys in alphabetical order (matchedTags before tags, target before text before
    // type).
    return call.at("result").at("content").at(0).at("text");
  };
  EXPECT_EQ(text_of(0),
            "[\n  {\n    \"file\": \"a.md\",\n    \"matchedTags\": [\n      \"work\"\n    ],\n"
            "    \"tags\": [\n      \"work\"\n    ]\n  }\n]");
  EXPECT_EQ(text_of(1),
            "[\n  {\n    \"file\": \"a.md\",\n    \"links\": [\n      {\n        \"target\": \"b\",\n"
            "        \"text\": \"b\",\n        \"type\": \"wiki\"\n      }\n    ]\n  }\n]");
  // a.md counts as orphaned although it links out, while b.md, linked from a.md, does not: one
  // linked file out of two.
  EXPECT_EQ(text_of(2),
            "{\n  \"linkedFiles\": 1,\n  \"orphanedFiles\": [\n    \"a.md\"\n  ],\n  \"totalFiles\": 2\n}");
  EXPECT_EQ(text_of(3), "{\n  \"a.md\": [\n    \"key point\"\n  ]\n}");
  // "plan" finds "Plan" at column 1 because the default search is case-blind; context is the whole
  // line without its newline.
  EXPECT_EQ(text_of(4),
            "[\n  {\n    \"file\": \"a.md\",\n    \"matches\": [\n      {\n        \"column\": 1,\n"
            "        \"context\": \"Plan #work with [[b]] and ==key point==.\",\n        \"line\": 1\n      }\n"
            "    ],\n    \"totalMatches\": 1\n  }\n]");
}

}  // namespace
}  // namespace lorvex::e2e
