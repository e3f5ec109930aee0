// The four scanning tools end to end, in both framings, on one vault with
// nested folders, a link loop, a link to a folder outside the vault, a note
// that is not UTF-8 and files of other extensions.

#include <map>

#include "e2e_support.hpp"

namespace lorvex::e2e {
namespace {

using mcp::testing::make_symlink;
using mcp::testing::TempDir;
using mcp::testing::write_file;

// Each test gets two fresh temporary folders: the vault, and a sibling that the vault reaches only
// through its ext link. The suite is parameterised by framing, so every expectation is checked
// over both transports.
class ScanTools : public ::testing::TestWithParam<Framing> {
 protected:
  void SetUp() override {
    // This is the only note outside the vault. The tests expect it under the name ext/shared.md,
    // so the walk follows a link to a folder beyond the root and names files by the link's path.
    write_file(outside_ / "shared.md", "Outside note with ==shared highlight== and #external tag.\n");
    // "# Home" is a heading, not a tag: the expected tags for this note are only heading-tag and
    // welcome.
    write_file(vault_ / "home.md",
               "# Home #heading-tag\n"
               "\n"
               "Welcome to the vault. #welcome\n"
               "See [[projects/plan]] and [[projects/plan|the plan]] and [[Home#Top]].\n"
               "Read [the docs](https://example.com/docs) or [the plan](projects/plan.md).\n"
               "This is ==an important highlight spanning words== here.\n");
    // The fenced block still yields the tag in-code. #Work and #work are kept as two tags because
    // they differ in case.
    write_file(vault_ / "projects/plan.md",
               "Tasks for #Work and #work.\n"
               "```\n"
               "run #in-code\n"
               "```\n"
               "Back to [[home]] and ==done==.\n");
    // No note links here, and "==  ==" holds only spaces, so this note yields no highlight.
    write_file(vault_ / "projects/archive/old.md", "Old note, nobody links here. ==  ==\n");
    // This link points back at the vault root. No result holds a projects/loop/ copy of any note,
    // so the walk does not descend through it.
    make_symlink("..", vault_ / "projects/loop");
    make_symlink(outside_.path(), vault_ / "ext");
    // The bytes 0xFF 0xFE make this note invalid UTF-8. Its tag and link appear in no result, yet
    // find_orphaned_notes still counts it.
    write_file(vault_ / "bad.md", "#welcome [[home]] \xFF\xFE\n");
    // readme.txt and UPPER.MD carry tags, links and highlights like real notes but never appear in
    // any result, so only names ending in lower-case .md are scanned.
    write_file(vault_ / "readme.txt", "#welcome [[projects/archive/old]] ==txt==\n");
    write_file(vault_ / "UPPER.MD", "#welcome [[projects/archive/old]] ==upper==\n");
  }

  // The notes in walk order.
  std::vector<std::string> walk(std::vector<std::string> notes) {
    // Expected arrays follow the order in which the system lists directories. Per-note items are
    // therefore kept in maps and laid out in this order.
    return in_walk_order(vault_.path(), std::move(notes));
  }

  TempDir outside_;
  TempDir vault_;
};

TEST_P(ScanTools, SearchByTag) {
  Server server(vault_.path(), GetParam());
  const std::map<std::string, std::string> items = {
      {"home.md",
       "  {\n"
       "    \"file\": \"home.md\",\n"
       "    \"matchedTags\": [\n"
       "      \"welcome\"\n"
       "    ],\n"
       "    \"tags\": [\n"
       "      \"heading-tag\",\n"
       "      \"welcome\"\n"
       "    ]\n"
       "  }"},
      {"projects/plan.md",
       "  {\n"
       "    \"file\": \"projects/plan.md\",\n"
       "    \"matchedTags\": [\n"
       "      \"work\"\n"
       "    ],\n"
       "    \"tags\": [\n"
       "      \"Work\",\n"
       "      \"in-code\",\n"
       "      \"work\"\n"
       "    ]\n"
       "  }"},
  };
  std::vector<std::string> expected;
  for (const std::string& note : walk({"home.md", "projects/plan.md"})) expected.push_back(items.at(note));
  // Requested tags match case-insensitively: WORK matches work and Welcome matches welcome.
  // matchedTags holds the lower-case form, and tags lists every tag in byte order, e.g. Work,
  // in-code, work. external-not matches nothing, so only whole tags match.
  EXPECT_EQ(server.call("search_by_tag", R"({"tags":["WORK","Welcome","external-not"]})"),
            tool_reply(pretty_array(expected)));
  // No note carries both in-code and external, so match_all yields an empty array.
  EXPECT_EQ(server.call("search_by_tag", R"({"tags":["in-code","external"],"match_all":true})"),
            tool_reply("[]"));
  EXPECT_EQ(server.call("search_by_tag", R"({"tags":["external"]})"),
            tool_reply("[\n"
                       "  {\n"
                       "    \"file\": \"ext/shared.md\",\n"
                       "    \"matchedTags\": [\n"
                       "      \"external\"\n"
                       "    ],\n"
                       "    \"tags\": [\n"
                       "      \"external\"\n"
                       "    ]\n"
                       "  }\n"
                       "]"));
  // finish returns the server's exit status, and 0 is expected after the calls.
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(ScanTools, FindLinks) {
  Server server(vault_.path(), GetParam());
  const std::map<std::string, std::string> items = {
      {"home.md",
       "  {\n"
       "    \"file\": \"home.md\",\n"
       "    \"links\": [\n"
       "      {\n"
       "        \"target\": \"projects/plan\",\n"
       "        \"text\": \"projects/plan\",\n"
       "        \"type\": \"wiki\"\n"
       "      },\n"
       "      {\n"
       "        \"target\": \"projects/plan|the plan\",\n"
       "        \"text\": \"projects/plan|the plan\",\n"
       "        \"type\": \"wiki\"\n"
       "      },\n"
       "      {\n"
       "        \"target\": \"Home#Top\",\n"
       "        \"text\": \"Home#Top\",\n"
       "        \"type\": \"wiki\"\n"
       "      },\n"
       "      {\n"
       "        \"target\": \"https://example.com/docs\",\n"
       "        \"text\": \"the docs\",\n"
       "        \"type\": \"external\"\n"
       "      },\n"
       "      {\n"
       "        \"target\": \"projects/plan.md\",\n"
       "        \"text\": \"the plan\",\n"
       "        \"type\": \"internal\"\n"
       "      }\n"
       "    ]\n"
       "  }"},
      {"projects/plan.md",
       "  {\n"
       "    \"file\": \"projects/plan.md\",\n"
       "    \"links\": [\n"
       "      {\n"
       "        \"target\": \"home\",\n"
       "        \"text\": \"home\",\n"
       "        \"type\": \"wiki\"\n"
       "      }\n"
       "    ]\n"
       "  }"},
  };
  std::vector<std::string> expected;
  for (const std::string& note : walk({"home.md", "projects/plan.md"})) expected.push_back(items.at(note));
  // Notes without links, such as projects/archive/old.md and ext/shared.md, get no item at all.
  EXPECT_EQ(server.call("find_links", "{}"), tool_reply(pretty_array(expected)));

  // The filter is checked against target or text. The wiki link contains "the plan" in its target,
  // the markdown link only in its text. Plan's [[home]] has neither, so plan.md drops out.
  EXPECT_EQ(server.call("find_links", R"({"target":"the plan","include_external":false})"),
            tool_reply("[\n"
                       "  {\n"
                       "    \"file\": \"home.md\",\n"
                       "    \"links\": [\n"
                       "      {\n"
                       "        \"target\": \"projects/plan|the plan\",\n"
                       "        \"text\": \"projects/plan|the plan\",\n"
                       "        \"type\": \"wiki\"\n"
                       "      },\n"
                       "      {\n"
                       "        \"target\": \"projects/plan.md\",\n"
                       "        \"text\": \"the plan\",\n"
                       "        \"type\": \"internal\"\n"
                       "      }\n"
                       "    ]\n"
                       "  }\n"
                       "]"));
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(ScanTools, FindOrphanedNotes) {
  Server server(vault_.path(), GetParam());
  std::string orphaned;
  // These are the three notes that no collected target names, listed in walk order.
  for (const std::string& note : walk({"projects/archive/old.md", "ext/shared.md", "bad.md"})) {
    orphaned += (orphaned.empty() ? "" : ",\n") + std::string("    \"") + note + "\"";
  }
  // Targets: projects/plan.md, "projects/plan|the plan.md", "Home#Top.md" and
  // home.md; the unreadable note counts but links nothing.
  EXPECT_EQ(server.call("find_orphaned_notes", "{}"),
            tool_reply("{\n"
                       "  \"linkedFiles\": 4,\n"
                       "  \"orphanedFiles\": [\n" +
                       orphaned +
                       "\n"
                       "  ],\n"
                       "  \"totalFiles\": 5\n"
                       "}"));

  std::string in_projects;
  for (const std::string& note : walk({"projects/plan.md", "projects/archive/old.md"})) {
    in_projects += (in_projects.empty() ? "" : ",\n") + std::string("    \"") + note + "\"";
  }
  // With the prefix projects, only plan.md and old.md are counted and scanned. home.md's links to
  // plan are not collected, so the one target is home.md from plan.md, and both projects notes are
  // orphaned.
  EXPECT_EQ(server.call("find_orphaned_notes", R"({"include_directories":["projects"]})"),
            tool_reply("{\n"
                       "  \"linkedFiles\": 1,\n"
                       "  \"orphanedFiles\": [\n" +
                       in_projects +
                       "\n"
                       "  ],\n"
                       "  \"totalFiles\": 2\n"
                       "}"));
  // An empty prefix list admits no note, so every count is zero.
  EXPECT_EQ(server.call("find_orphaned_notes", R"({"include_directories":[]})"),
            tool_reply("{\n"
                       "  \"linkedFiles\": 0,\n"
                       "  \"orphanedFiles\": [],\n"
                       "  \"totalFiles\": 0\n"
                       "}"));
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(ScanTools, ExtractHighlights) {
  Server server(vault_.path(), GetParam());
  // Grouped output is an object keyed by note path. Notes without highlights get no key, and keys
  // appear in sorted order.
  EXPECT_EQ(server.call("extract_highlights", "{}"),
            tool_reply("{\n"
                       "  \"ext/shared.md\": [\n"
                       "    \"shared highlight\"\n"
                       "  ],\n"
                       "  \"home.md\": [\n"
                       "    \"an important highlight spanning words\"\n"
                       "  ],\n"
                       "  \"projects/plan.md\": [\n"
                       "    \"done\"\n"
                       "  ]\n"
                       "}"));
  const std::map<std::string, std::string> items = {
      {"ext/shared.md",
       "  {\n    \"file\": \"ext/shared.md\",\n    \"highlight\": \"shared highlight\"\n  }"},
      {"home.md",
       "  {\n    \"file\": \"home.md\",\n"
       "    \"highlight\": \"an important highlight spanning words\"\n  }"},
      {"projects/plan.md", "  {\n    \"file\": \"projects/plan.md\",\n    \"highlight\": \"done\"\n  }"},
  };
  std::vector<std::string> expected;
  for (const std::string& note : walk({"ext/shared.md", "home.md", "projects/plan.md"})) {
    expected.push_back(items.at(note));
  }
  // Ungrouped, each highlight is its own item, in walk order.
  EXPECT_EQ(server.call("extract_highlights", R"({"group_by_file":false})"),
            tool_reply(pretty_array(expected)));
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(ScanTools, SeesChangesBetweenCalls) {
  Server server(vault_.path(), GetParam());
  TempDir empty;
  // A second server runs on an empty folder alongside the first one.
  Server on_empty(empty.path(), GetParam());
  EXPECT_EQ(on_empty.call("extract_highlights", "{}"), tool_reply("{}"));
  // The note written after the first call shows up in the next call, so each call rescans the
  // folder.
  write_file(empty / "new.md", "==fresh==");
  EXPECT_EQ(on_empty.call("extract_highlights", "{}"),
            tool_reply("{\n  \"new.md\": [\n    \"fresh\"\n  ]\n}"));
  EXPECT_EQ(on_empty.finish(), 0);
  EXPECT_EQ(server.finish(), 0);
}

TEST_P(ScanTools, SearchContentWithoutAnIndex) {
  // The index cannot be built where the temporary location does not exist.
  Server server(vault_.path(), GetParam(), std::nullopt, {}, vault_ / "no-such-folder");
  // The missing index is reported as a tool failure, and the server keeps answering calls and
  // still finishes with 0.
  EXPECT_EQ(server.call("search_content", R"({"query":"plan"})"),
            tool_failure(GetParam(), "Index not initialized"));
  // max_results is validated before the index: 0 gives the argument error, while the largest
  // 64-bit unsigned value passes and reaches the index error.
  EXPECT_EQ(server.call("search_content", R"({"query":"plan","max_results":0})"),
            tool_failure(GetParam(), "Invalid arguments: max_results must be at least 1"));
  EXPECT_EQ(server.call("search_content", R"({"query":"plan","max_results":18446744073709551615})"),
            tool_failure(GetParam(), "Index not initialized"));
  // A missing query is also rejected before the index is consulted.
  EXPECT_EQ(server.call("search_content", R"({"case_sensitive":true})"),
            tool_failure(GetParam(), "Invalid arguments: missing field `query`"));
  // The scan tools reject a string where a tag list is expected, with the same error prefix.
  EXPECT_EQ(server.call("search_by_tag", R"({"tags":"urgent"})"),
            tool_failure(GetParam(),
                         "Invalid arguments: invalid type: string \"urgent\", expected a sequence"));
  // Tool names are matched case-sensitively, so this differently cased name is unknown.
  EXPECT_EQ(server.call("Search_Content", "{}"), tool_failure(GetParam(), "Unknown tool: Search_Content"));
  EXPECT_EQ(server.finish(), 0);
}

// Every test runs once with each of the two framings, and framing_name supplies the instance
// names.
INSTANTIATE_TEST_SUITE_P(Framings, ScanTools, ::testing::Values(Framing::ContentLength, Framing::Line),
                         framing_name);

}  // namespace
}  // namespace lorvex::e2e
