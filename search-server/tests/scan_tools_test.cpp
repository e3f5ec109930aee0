/*
 * Unit tests that call the four scanning functions directly on small temporary vaults and compare
 * each result with a JSON literal. Each test writes its notes, runs a scan, and checks the
 * returned Value. Arrays whose order comes from the directory walk are sorted with by_file or
 * std::sort first, so only their content is compared. The cases cover tag case folding,
 * any-versus-all matching, highlight markers, the order and typing of links, and how orphan counts
 * treat link targets, directory prefixes, symlinks and notes that are not UTF-8.
 */
#include "scan_tools.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "mcp/testing/files.hpp"

namespace lorvex {
namespace {

using corvel::json::Value;
using mcp::testing::make_symlink;
using mcp::testing::TempDir;
using mcp::testing::write_file;

// Lets expected results be written as JSON text.
Value parse(std::string_view text) { return Value::parse(text); }

// The walk follows the system's listing order; sort by "file" to compare.
Value by_file(Value items) {
  // Compares items by their file field with Value's ordering, so the check does not depend on
  // listing order.
  std::sort(items.begin(), items.end(),
            [](const Value& a, const Value& b) { return a.at("file") < b.at("file"); });
  return items;
}

TEST(SearchByTag, MatchesInLowerCase) {
  TempDir vault;
  write_file(vault / "plan.md", "Plan #Work and #work.");
  write_file(vault / "other.md", "#home");
  // WORK matches #work once folded to lower case, while tags keeps both spellings from the note.
  EXPECT_EQ(search_by_tag(vault.str(), {{"WORK"}, false}),
            parse(R"([{"file":"plan.md","matchedTags":["work"],"tags":["Work","work"]}])"));
  // A leading # in the request is not stripped, so "#work" matches no tag.
  EXPECT_EQ(search_by_tag(vault.str(), {{"#work"}, false}), Value::array());
}

TEST(SearchByTag, AnyOrAll) {
  TempDir vault;
  write_file(vault / "a.md", "only #a here");
  EXPECT_EQ(search_by_tag(vault.str(), {{"a", "b"}, true}), Value::array());
  EXPECT_EQ(search_by_tag(vault.str(), {{"a", "b"}, false}),
            parse(R"([{"file":"a.md","matchedTags":["a"],"tags":["a"]}])"));
  // An empty request matches every readable note with match_all, none without.
  write_file(vault / "none.md", "no tags");
  // The 0xFF byte makes bad.md unreadable, so it is absent below despite its #a.
  write_file(vault / "bad.md", "#a \xFF");
  EXPECT_EQ(by_file(search_by_tag(vault.str(), {{}, true})),
            parse(R"([{"file":"a.md","matchedTags":[],"tags":["a"]},
                      {"file":"none.md","matchedTags":[],"tags":[]}])"));
  EXPECT_EQ(search_by_tag(vault.str(), {{}, false}), Value::array());
}

TEST(SearchByTag, SecondTagAfterConsumedSpaceIsNotFound) {
  TempDir vault;
  write_file(vault / "abc.md", "#a #b #c");
  // Only a single space separates the tags here. In the e2e vault, "#Work and #work." finds both
  // tags because a word sits between them.
  EXPECT_EQ(search_by_tag(vault.str(), {{"b"}, false}), Value::array());
}

TEST(ExtractHighlights, TextBetweenMarkersOnOneLine) {
  TempDir vault;
  // Line by line: "one" and "two" (trimmed) are found; "====" and "== ==" give nothing; "==a==b=="
  // gives only "a"; a pair split across a newline gives nothing.
  write_file(vault / "h.md", "==one== and == two ==\n==== and == ==\n==a==b==\n==a\nb==\n");
  EXPECT_EQ(extract_highlights(vault.str(), {true}), parse(R"({"h.md":["one","two","a"]})"));
  EXPECT_EQ(extract_highlights(vault.str(), {false}),
            parse(R"([{"file":"h.md","highlight":"one"},{"file":"h.md","highlight":"two"},
                      {"file":"h.md","highlight":"a"}])"));
}

TEST(ExtractHighlights, NotesWithoutHighlightsAreNoKeys) {
  TempDir vault;
  write_file(vault / "plain.md", "nothing == here");
  // A lone == marker is no highlight. The result is an empty object when grouped and an empty
  // array when not.
  EXPECT_EQ(extract_highlights(vault.str(), {true}), Value::object());
  EXPECT_EQ(extract_highlights(vault.str(), {false}), Value::array());
  // A nested note is keyed by its path with a / separator.
  write_file(vault / "sub/x.md", "a ==spanning several words== b");
  EXPECT_EQ(extract_highlights(vault.str(), {true}),
            parse(R"({"sub/x.md":["spanning several words"]})"));
}

constexpr std::string_view kLinks = "[[Home]] then [site](https://example.com) and [a](b.md)";

TEST(FindLinks, WikiThenMarkdownInOrder) {
  TempDir vault;
  write_file(vault / "n.md", kLinks);
  EXPECT_EQ(find_links(vault.str(), {}), parse(R"([{"file":"n.md","links":[
      {"target":"Home","text":"Home","type":"wiki"},
      {"target":"https://example.com","text":"site","type":"external"},
      {"target":"b.md","text":"a","type":"internal"}]}])"));
  // Turning off include_external drops the https link and keeps the wiki and internal links.
  EXPECT_EQ(find_links(vault.str(), {std::nullopt, false}), parse(R"([{"file":"n.md","links":[
      {"target":"Home","text":"Home","type":"wiki"},
      {"target":"b.md","text":"a","type":"internal"}]}])"));
  // Only the link whose target or text contains "b" survives.
  EXPECT_EQ(find_links(vault.str(), {"b", true}), parse(R"([{"file":"n.md","links":[
      {"target":"b.md","text":"a","type":"internal"}]}])"));
  // An empty filter string behaves like no filter.
  EXPECT_EQ(find_links(vault.str(), {"", true}), find_links(vault.str(), {}));
  EXPECT_EQ(find_links(vault.str(), {"zzz", true}), Value::array());
}

TEST(FindLinks, SchemesAliasesHeadingsAndLineBreaks) {
  TempDir vault;
  write_file(vault / "n.md", "[x](HTTP://A) [y](ftp://b) [[Note|Alias]] [[Note#Intro]] [[multi\nline]]");
  EXPECT_EQ(find_links(vault.str(), {}), parse(R"([{"file":"n.md","links":[
      {"target":"Note|Alias","text":"Note|Alias","type":"wiki"},
      {"target":"Note#Intro","text":"Note#Intro","type":"wiki"},
      {"target":"multi\nline","text":"multi\nline","type":"wiki"},
      {"target":"HTTP://A","text":"x","type":"internal"},
      {"target":"ftp://b","text":"y","type":"internal"}]}])"));
}

TEST(FindOrphanedNotes, CountsNotesAndTargets) {
  TempDir vault;
  write_file(vault / "a.md", "[[b]]");
  write_file(vault / "b.md", "nothing");
  // a.md links b, so b.md is linked and only a.md is orphaned; linkedFiles is 1.
  EXPECT_EQ(find_orphaned_notes(vault.str(), {}),
            parse(R"({"linkedFiles":1,"orphanedFiles":["a.md"],"totalFiles":2})"));
}

TEST(FindOrphanedNotes, TargetsAreSpelledPaths) {
  TempDir vault;
  // [[x.md]] and [[x]] both give x.md. The markdown link to z.MD adds no target, and the https
  // link is excluded. The wiki links get .md appended exactly as spelled.
  write_file(vault / "x.md", "[[x.md]] [[x]] [y](z.MD) [[Missing]] [[Note#Intro]] [[Note|N]] [c](./c.md)");
  write_file(vault / "daily/Note.md", "[[daily/c]]");
  write_file(vault / "daily/c.md", "[d](https://e/f.md)");
  write_file(vault / "Note.md", "");
  const Value result = find_orphaned_notes(vault.str(), {});
  EXPECT_EQ(result.at("totalFiles"), 4);
  // x.md, Missing.md, Note#Intro.md, Note|N.md, ./c.md, daily/c.md
  EXPECT_EQ(result.at("linkedFiles"), 6);
  Value orphaned = result.at("orphanedFiles");
  std::sort(orphaned.begin(), orphaned.end());
  // Note.md is not matched by Note#Intro.md or Note|N.md, and nothing links daily/Note.md.
  EXPECT_EQ(orphaned, parse(R"(["Note.md","daily/Note.md"])"));
}

TEST(FindOrphanedNotes, DirectoryFilterIsATextPrefix) {
  TempDir vault;
  write_file(vault / "notes/x.md", "");
  write_file(vault / "notes2/y.md", "");
  write_file(vault / "notes.md", "");
  write_file(vault / "other/z.md", "[[notes/x]] [[notes]]");
  // The prefix "notes" also admits notes2/y.md and notes.md. other/z.md is excluded, so its links
  // are never collected.
  const Value result = find_orphaned_notes(vault.str(), {std::vector<std::string>{"notes"}});
  EXPECT_EQ(result.at("totalFiles"), 3);
  EXPECT_EQ(result.at("linkedFiles"), 0);
  EXPECT_EQ(result.at("orphanedFiles").size(), 3u);
  EXPECT_EQ(find_orphaned_notes(vault.str(), {std::vector<std::string>{}}),
            parse(R"({"linkedFiles":0,"orphanedFiles":[],"totalFiles":0})"));
  // The empty prefix matches every path, so all four notes count.
  EXPECT_EQ(find_orphaned_notes(vault.str(), {std::vector<std::string>{""}}).at("totalFiles"), 4);
}

TEST(FindOrphanedNotes, UnreadableNotesCountButAreNotScanned) {
  TempDir vault;
  write_file(vault / "bad.md", "[[good]] \xFF");
  write_file(vault / "good.md", "");
  // The symlink counts as a third note. The only link, in bad.md, is never read, so nothing is
  // linked.
  make_symlink("good.md", vault / "again.md");
  const Value result = find_orphaned_notes(vault.str(), {});
  EXPECT_EQ(result.at("totalFiles"), 3);
  EXPECT_EQ(result.at("linkedFiles"), 0);
}

TEST(ScanTools, EmptyVault) {
  TempDir vault;
  // An empty vault yields empty arrays, an empty object and zero counts.
  EXPECT_EQ(find_links(vault.str(), {}), Value::array());
  EXPECT_EQ(find_orphaned_notes(vault.str(), {}),
            parse(R"({"linkedFiles":0,"orphanedFiles":[],"totalFiles":0})"));
  EXPECT_EQ(extract_highlights(vault.str(), {true}), Value::object());
  EXPECT_EQ(search_by_tag(vault.str(), {{"a"}, false}), Value::array());
}

}  // namespace
}  // namespace lorvex
