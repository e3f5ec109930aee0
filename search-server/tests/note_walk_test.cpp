/*
 * Tests NoteWalk, which yields the markdown notes under a vault folder as pairs of a full path and
 * a relative path. It also tests has_md_extension and read_note. Trees are built in temporary
 * folders. When only the set of notes matters, results are sorted. Otherwise they are compared
 * against reference_walk, a plain recursive readdir walk that fixes the expected order. The cases
 * cover the extension rule, followed symlinks with loops and broken links dropped, a bound on open
 * directory handles in deep trees, "." as the vault, a missing vault, non-UTF-8 names, and content
 * that must be UTF-8.
 */
#include "note_walk.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "mcp/testing/files.hpp"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using mcp::testing::make_dirs;
using mcp::testing::make_symlink;
using mcp::testing::TempDir;
using mcp::testing::write_file;

// Calls next() until it returns empty and keeps each relative path in the order yielded.
std::vector<std::string> walk_relative(const std::string& root) {
  std::vector<std::string> out;
  NoteWalk walk(root);
  while (auto note = walk.next()) out.push_back(note->relative_path);
  return out;
}

// Sorting is used where readdir order is not under test, so results compare the same on any file
// system.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The order a plain depth-first walk over readdir gives (no links followed).
void reference_walk(const fs::path& dir, const std::string& prefix, std::vector<std::string>& out) {
  // Names are collected and the handle closed before recursing, so the reference holds one handle
  // at a time. Its order is readdir's, with each subfolder expanded where its name appears. The
  // ASSERT returns early from this void function on failure.
  DIR* handle = opendir(dir.c_str());
  ASSERT_NE(handle, nullptr);
  std::vector<std::string> names;
  while (dirent* e = readdir(handle)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(handle);
  for (const std::string& name : names) {
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    if (fs::is_directory(dir / name)) reference_walk(dir / name, relative, out);
    else if (has_md_extension(name)) out.push_back(relative);
  }
}

TEST(NoteWalk, KeepsOnlyMarkdownFilesAtAnyDepth) {
  TempDir vault;
  write_file(vault / "a.md", "a");
  write_file(vault / "sub/b.md", "b");
  write_file(vault / "sub/deeper/c.md", "c");
  // Hidden folders are walked like any other, so .hidden/h.md is expected.
  write_file(vault / ".hidden/h.md", "h");
  write_file(vault / "x.txt", "x");
  // Upper-case "MD" and the ".markdown" extension are not notes.
  write_file(vault / "NOTE.MD", "n");
  write_file(vault / "y.markdown", "y");
  // ".md" alone is not a note, but "..md" is, as ExtensionRule also shows.
  write_file(vault / ".md", "dot");
  write_file(vault / "..md", "two dots");
  // A folder named like a note is never yielded; only files count.
  make_dirs(vault / "folder.md");
  EXPECT_EQ(sorted(walk_relative(vault.str())),
            (std::vector<std::string>{"..md", ".hidden/h.md", "a.md", "sub/b.md", "sub/deeper/c.md"}));
}

TEST(NoteWalk, ExtensionRule) {
  EXPECT_TRUE(has_md_extension("a.md"));
  EXPECT_TRUE(has_md_extension("a.b.md"));
  EXPECT_TRUE(has_md_extension("..md"));
  EXPECT_FALSE(has_md_extension(".md"));
  EXPECT_FALSE(has_md_extension("a.MD"));
  EXPECT_FALSE(has_md_extension("a.md.txt"));
  EXPECT_FALSE(has_md_extension("md"));
}

TEST(NoteWalk, FollowsLinksAndSkipsLoopsAndBrokenLinks) {
  TempDir outside;
  write_file(outside / "o.md", "outside");
  write_file(outside / "file.md", "file");
  TempDir vault;
  write_file(vault / "sub/n.md", "n");
  // Neither loop adds anything. "alias" reaches sub by a second, loop-free path, so sub's note
  // appears twice, as alias/n.md and sub/n.md.
  make_symlink("..", vault / "sub/up");         // loop back to the vault
  make_symlink(".", vault / "self");            // loop onto itself
  // A link to a folder outside the vault is followed, so its notes appear under ext/.
  make_symlink(outside.path(), vault / "ext");  // a folder outside the vault
  make_symlink(outside / "file.md", vault / "l.md");
  // A link to a missing target is dropped without error.
  make_symlink(vault / "missing", vault / "broken.md");
  make_symlink("sub", vault / "alias");  // the same folder by a second path
  EXPECT_EQ(sorted(walk_relative(vault.str())),
            (std::vector<std::string>{"alias/n.md", "ext/file.md", "ext/o.md", "l.md", "sub/n.md"}));
}

TEST(NoteWalk, DeepTreesKeepTheOrderWithFewHandlesOpen) {
  TempDir vault;
  fs::path dir = vault.path();
  // Each of the 14 levels holds four notes plus a "side" folder with one note, then descends into
  // "d", for 14 × 5 = 70 notes.
  for (int level = 0; level < 14; ++level) {
    for (int i = 0; i < 4; ++i) {
      std::string name = "n";  // appended: g++ 12 Release warns (-Wrestrict) on "n" + text
      name += std::to_string(i);
      name += ".md";
      write_file(dir / name, "x");
    }
    make_dirs(dir / "side");
    write_file(dir / "side/s.md", "x");
    dir /= "d";
  }
  std::vector<std::string> expected;
  // The expected order comes from readdir itself, because it differs between file systems.
  reference_walk(vault.path(), "", expected);
  ASSERT_EQ(expected.size(), 14u * 5u);

  // Open descriptors are counted by listing /proc/self/fd before and during the walk. The walk
  // must match the reference order while the growth stays within kMaxOpenDirectories. Each count
  // includes the iterator's own descriptor, so the difference cancels it.
  const long before = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  NoteWalk walk(vault.str());
  std::vector<std::string> got;
  long most_open = 0;
  while (auto note = walk.next()) {
    got.push_back(note->relative_path);
    const long now = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    most_open = std::max(most_open, now - before);
  }
  EXPECT_EQ(got, expected);
  EXPECT_LE(most_open, static_cast<long>(NoteWalk::kMaxOpenDirectories));
}

TEST(NoteWalk, FullPathJoinsTheVaultPath) {
  TempDir vault;
  write_file(vault / "sub/b.md", "b");
  NoteWalk walk(vault.str());
  auto note = walk.next();
  ASSERT_TRUE(note);
  // full_path is the vault string as given, joined to the relative path with "/".
  EXPECT_EQ(note->full_path, vault.str() + "/sub/b.md");
  EXPECT_EQ(note->relative_path, "sub/b.md");
  // The folder holds one note, so the second next() returns empty.
  EXPECT_FALSE(walk.next());
}

TEST(NoteWalk, DotVaultGivesPathsWithoutLeadingDot) {
  TempDir vault;
  write_file(vault / "a/b.md", "b");
  const fs::path previous = fs::current_path();
  // The working directory is restored before any ASSERT can return, so a failure does not leave
  // later tests in the vault.
  fs::current_path(vault.path());
  const std::vector<std::string> got = walk_relative(".");
  NoteWalk walk(".");
  const auto note = walk.next();
  fs::current_path(previous);
  EXPECT_EQ(got, std::vector<std::string>{"a/b.md"});
  ASSERT_TRUE(note);
  // full_path keeps the "./" prefix even though relative_path has none.
  EXPECT_EQ(note->full_path, "./a/b.md");
}

TEST(NoteWalk, MissingVaultYieldsNothing) {
  TempDir vault;
  // A vault that does not exist yields an empty walk rather than an error.
  EXPECT_TRUE(walk_relative((vault / "absent").string()).empty());
}

TEST(NoteWalk, NonUtf8NamesBecomeReplacementCharacters) {
  TempDir vault;
  write_file(vault / "bad\xFF.md", "x");
  // The invalid byte 0xFF becomes the UTF-8 encoding of U+FFFD.
  EXPECT_EQ(walk_relative(vault.str()), std::vector<std::string>{"bad\xEF\xBF\xBD.md"});
}

TEST(ReadNote, ReadsUtf8AndRefusesTheRest) {
  TempDir vault;
  write_file(vault / "ok.md", "caf\xC3\xA9\n");
  // "\xE9" on its own is not valid UTF-8, so read_note gives nullopt. A file that does not exist
  // gives the same nullopt.
  write_file(vault / "bad.md", "caf\xE9\n");
  EXPECT_EQ(read_note(Note{(vault / "ok.md").string(), "ok.md"}), "caf\xC3\xA9\n");
  EXPECT_EQ(read_note(Note{(vault / "bad.md").string(), "bad.md"}), std::nullopt);
  EXPECT_EQ(read_note(Note{(vault / "gone.md").string(), "gone.md"}), std::nullopt);
}

}  // namespace
}  // namespace lorvex
