// The vault tools end to end: each tool's main path, its errors, and the
// symbolic-link cases, through the real pelmora in a temporary vault.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folder_chain.hpp"
#include "pelmora_session.hpp"

namespace pelmora::testing {
namespace {

namespace fs = std::filesystem;
using mcp::testing::make_dirs;
using mcp::testing::make_symlink;
using mcp::testing::read_file;
using mcp::testing::TempDir;
using mcp::testing::write_file;

// Expected reply text for any path that resolves outside the vault. It is shared by the plain
// tests and by the megabyte cases, so all of them check one wording.
constexpr const char* kOutside = "Error: Path is outside vault directory";

/// Sets the modification time of `path` itself (links not followed).
void set_mtime(const fs::path& path, time_t seconds, long nanoseconds) {
  // utimensat takes two entries, access time first and modification time second; both get the same
  // value. AT_SYMLINK_NOFOLLOW changes a link's own time rather than its target's, which the link
  // listing in ListFiles depends on.
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  // An ASSERT inside a void helper returns only from the helper, so the calling test goes on after
  // a failure. The streamed path names the file that could not be touched.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

/// The text of a successful tool reply.
std::string result_text(const std::string& reply) {
  // Whatever fails to parse or has no result object becomes a marker string that embeds the raw
  // reply. The comparison that follows then fails and shows the reply, rather than the test
  // indexing into missing JSON.
  auto parsed = corvel::json::parse(reply);
  if (!parsed || !(*parsed)["result"].is_object()) return "(not a result: " + reply + ")";
  // Only the first content item's text is taken.
  return (*parsed)["result"]["content"][0]["text"].get<std::string>();
}

/// Every entry below `root` (links not followed), relative to it, sorted.
std::vector<std::string> tree(const fs::path& root) {
  // A snapshot of the tree that tests compare before and after a refused call, to prove that
  // nothing was created or removed.
  std::vector<std::string> out;
  // The iterator does not descend through links to folders by default. That keeps the "self" link
  // loop in LinksFollowedStillCountAgainstTheLimit from recursing, while the links themselves are
  // still listed.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(entry.path(), root).string());
  }
  // Sorting makes two snapshots comparable whatever order the directory returns its entries in.
  std::sort(out.begin(), out.end());
  return out;
}

/// A relative path of exactly `length` bytes: names of `fill` of 200 bytes
/// (the last one up to 201) joined by "/".
std::string path_of_length(std::size_t length, char fill) {
  // Each name is capped at 200 bytes plus its "/" so no single name hits the per-name limit. For
  // example, 450 gives 200+"/" and 200+"/" (402 bytes), then a final name of 48.
  std::string out;
  // The strict ">" lets the last name take up to 201 bytes. For example, 201 gives one name and
  // 402 gives 200+"/" then 201, so the total is always exactly `length`; 0 yields an empty string.
  while (length > 201) {
    out.append(200, fill).push_back('/');
    length -= 201;
  }
  return out.append(length, fill);
}

/// `count` new folder names, each followed by "/": prefix0/prefix1/...
std::string folder_chain(std::string_view prefix, int count) {
  std::string out;
  // For example, ("w", 3) gives "w0/w1/w2/". The trailing slash lets callers append a file name or
  // pass the chain itself as a folder path.
  for (int i = 0; i < count; ++i) out += std::string(prefix) + std::to_string(i) + "/";
  return out;
}

/// The sorted values of `key` in a JSON array text.
std::vector<std::string> sorted_values(const std::string& text, const char* key) {
  // Sorting lets listings and search results be compared without depending on the server's order.
  std::vector<std::string> out;
  auto parsed = corvel::json::parse(text);
  // Anything other than a JSON array becomes a one-element marker vector holding the text, so the
  // test's equality check fails and shows what came back.
  if (!parsed || !parsed->is_array()) return {"(not an array: " + text + ")"};
  for (const auto& item : *parsed) out.push_back(item[key].get<std::string>());
  std::sort(out.begin(), out.end());
  return out;
}

// Fixture giving each test a fresh vault folder, a separate folder outside the vault, and a server
// started on the vault with line framing. Members initialize in declaration order, so vault_ must
// stay declared ahead of root_ and session_, which both read it.
class Tools : public ::testing::Test {
 protected:
  // root_ holds the vault as canonical(vault_) text. Tests use it to build absolute paths inside
  // the vault and to count the bytes of the full path the server resolves.
  Tools() : root_(canonical(vault_)), session_(Framing::Line, vault_.str()) {}

  // The session is constructed with the fixture but initialized only here, before each test body;
  // finish runs after the body, even when an expectation failed.
  void SetUp() override { session_.initialize(); }
  void TearDown() override { session_.finish(); }

  // Every call uses the id 1: the server echoes ids, it does not track them.
  std::string call(std::string_view name, std::string_view arguments) {
    // Every tool call goes out with id 1.
    return session_.call(1, name, arguments);
  }
  // ok and failed build the exact expected reply for id 1, so tests compare whole reply texts.
  // failed sets the error flag that SearchFiles reads back as result.isError.
  static std::string ok(std::string_view text) { return tool_reply(1, text); }
  static std::string failed(std::string_view text) { return tool_reply(1, text, true); }

  // Removed with the fixture. Tests place files here to check that links and absolute paths
  // leading out of the vault are refused and leave the outside untouched.
  TempDir vault_;
  TempDir outside_;
  // Canonical vault path as text.
  std::string root_;
  // Declared last, so it is constructed after vault_ has been created.
  Session session_;
};

// Listing format, link handling, hidden names, default arguments and the error replies of
// list_files.
TEST_F(Tools, ListFiles) {
  // The five bytes of "hello" give size 5.
  write_file(vault_ / "one/a.md", "hello");
  // The 500000000 nanoseconds appear as ".500" in the reply, so the time is given to the
  // millisecond. The keys come out in alphabetical order with two-space indentation.
  set_mtime(vault_ / "one/a.md", 1709214307, 500000000);
  EXPECT_EQ(call("list_files", R"({"path":"one"})"),
            ok("[\n  {\n    \"modified\": \"2024-02-29T13:45:07.500+00:00\",\n    \"name\": \"a.md\",\n"
               "    \"path\": \"one/a.md\",\n    \"size\": 5,\n    \"type\": \"file\"\n  }\n]"));
  // Through a link to another vault folder the items are reported under the target.
  make_symlink("one", vault_ / "linkdir");
  // Listing through "linkdir" reports the item under its target "one", not under the link name.
  EXPECT_EQ(sorted_values(result_text(call("list_files", R"({"path":"linkdir"})")), "path"),
            std::vector<std::string>{"one/a.md"});

  // A link is listed as itself: type "file", its own size and time.
  make_symlink("../one", vault_ / "links/l");
  // The link's own size is 6, the byte length of its target text "../one". Zero nanoseconds
  // produce a time with no fractional part.
  set_mtime(vault_ / "links/l", 0, 0);
  // A trailing "/" on the folder name is accepted.
  EXPECT_EQ(call("list_files", R"({"path":"links/"})"),
            ok("[\n  {\n    \"modified\": \"1970-01-01T00:00:00+00:00\",\n    \"name\": \"l\",\n"
               "    \"path\": \"links/l\",\n    \"size\": 6,\n    \"type\": \"file\"\n  }\n]"));

  // A time before 1970 has no text; a folder is typed "directory".
  make_dirs(vault_ / "old/sub");
  // Negative seconds put the time before the epoch, which is reported as "unknown". Only
  // substrings are checked here, not the full listing.
  set_mtime(vault_ / "old/sub", -86400, 0);
  const std::string old_listing = result_text(call("list_files", R"({"path":"old"})"));
  EXPECT_NE(old_listing.find("\"modified\": \"unknown\""), std::string::npos) << old_listing;
  EXPECT_NE(old_listing.find("\"type\": \"directory\""), std::string::npos) << old_listing;

  // An empty folder yields an empty JSON array, not an error.
  make_dirs(vault_ / "empty");
  EXPECT_EQ(call("list_files", R"({"path":"empty"})"), ok("[]"));

  // Hidden names only with include_hidden true (the JSON value, not the string).
  make_dirs(vault_ / "h/.git");
  write_file(vault_ / "h/n.md", "");
  // The string "true" counts as not asking for hidden entries, so ".git" is left out; only the
  // JSON boolean on the next call includes it.
  EXPECT_EQ(sorted_values(result_text(call("list_files", R"({"path":"h","include_hidden":"true"})")), "name"),
            std::vector<std::string>{"n.md"});
  EXPECT_EQ(sorted_values(result_text(call("list_files", R"({"path":"h","include_hidden":true})")), "name"),
            (std::vector<std::string>{".git", "n.md"}));

  // Without arguments (or with arguments that are not an object): the vault root.
  EXPECT_EQ(sorted_values(result_text(call("list_files", "{}")), "path"),
            (std::vector<std::string>{"empty", "h", "linkdir", "links", "old", "one"}));
  // "null" is not an object and falls back to the vault root, just as the empty object does.
  EXPECT_EQ(sorted_values(result_text(call("list_files", "null")), "name"),
            (std::vector<std::string>{"empty", "h", "linkdir", "links", "old", "one"}));

  // OS errors come back with the system message and its errno, 20 (ENOTDIR) here and 2 (ENOENT)
  // below.
  EXPECT_EQ(call("list_files", R"({"path":"one/a.md"})"), failed("Error: Not a directory (os error 20)"));
  EXPECT_EQ(call("list_files", R"({"path":"missing"})"), failed("Error: No such file or directory (os error 2)"));
  EXPECT_EQ(call("list_files", R"({"path":"../"})"), failed(kOutside));
}

// Main path, links, absolute paths, encoding and error replies of read_file.
TEST_F(Tools, ReadFile) {
  // Non-ASCII text and double quotes check that the content survives JSON escaping unchanged.
  write_file(vault_ / "notes/a.md", "# Title\n\nnaïve \"quoted\"\n");
  write_file(vault_ / "empty.md", "");
  // The bytes 0xFF and 0xFE cannot occur in UTF-8, so the read is refused rather than returned.
  write_file(vault_ / "bad.bin", "ok\xff\xfe");
  write_file(outside_ / "secret.md", "secret");
  // The link sits inside the vault but points outside it, which read_file must refuse after
  // resolving it.
  make_symlink(outside_ / "secret.md", vault_ / "link_out");
  make_symlink("notes/a.md", vault_ / "link_in");

  EXPECT_EQ(call("read_file", R"({"path":"notes/a.md"})"), ok("# Title\n\nnaïve \"quoted\"\n"));
  EXPECT_EQ(call("read_file", R"({"path":"link_in"})"), ok("# Title\n\nnaïve \"quoted\"\n"));
  // An absolute path is accepted when it resolves inside the vault; root_ is the canonical form
  // the server compares against.
  EXPECT_EQ(call("read_file", R"({"path":")" + root_ + R"(/notes/a.md"})"), ok("# Title\n\nnaïve \"quoted\"\n"));
  EXPECT_EQ(call("read_file", R"({"path":"empty.md"})"), ok(""));
  EXPECT_EQ(call("read_file", R"({"path":"bad.bin"})"), failed("Error: stream did not contain valid UTF-8"));
  EXPECT_EQ(call("read_file", R"({"path":"notes"})"), failed("Error: Is a directory (os error 21)"));
  EXPECT_EQ(call("read_file", R"({"path":"missing.md"})"), failed("Error: No such file or directory (os error 2)"));
  // Resolving the link lands outside the vault, so it is refused even though the link's own name
  // is inside.
  EXPECT_EQ(call("read_file", R"({"path":"link_out"})"), failed(kOutside));
  EXPECT_EQ(call("read_file", R"({"path":")" + (outside_ / "secret.md").string() + R"("})"), failed(kOutside));
  EXPECT_EQ(call("read_file", R"({"path":"../x"})"), failed(kOutside));
  // A non-string path counts as missing, not as a type error.
  EXPECT_EQ(call("read_file", R"({"path":5})"), failed("Error: Missing required parameter: path"));
}

// Argument checks, creation of parents, overwrite, absolute-path placement and refusals of
// write_file.
TEST_F(Tools, WriteFile) {
  // path is checked before content, so a bad path is reported even when content is absent.
  EXPECT_EQ(call("write_file", R"({"path":5})"), failed("Error: Missing required parameter: path"));
  EXPECT_EQ(call("write_file", R"({"path":"a.md"})"), failed("Error: Missing required parameter: content"));
  // An array in place of an object yields the same missing-path reply.
  EXPECT_EQ(call("write_file", R"(["a.md","x"])"), failed("Error: Missing required parameter: path"));

  // Both missing folders are created. The confirmation repeats the path as given, "./" included.
  EXPECT_EQ(call("write_file", R"({"path":"./deep/er/new.md","content":"line 1\nline 2"})"),
            ok("File written successfully: ./deep/er/new.md"));
  EXPECT_EQ(read_file(vault_ / "deep/er/new.md"), "line 1\nline 2");
  // Overwriting with shorter content truncates: the file holds "short", with no leftover of the
  // earlier text.
  EXPECT_EQ(call("write_file", R"({"path":"deep/er/new.md","content":"short"})"),
            ok("File written successfully: deep/er/new.md"));
  EXPECT_EQ(read_file(vault_ / "deep/er/new.md"), "short");
  // Empty content still creates a regular file of size zero.
  EXPECT_EQ(call("write_file", R"({"path":"empty.md","content":""})"), ok("File written successfully: empty.md"));
  EXPECT_TRUE(fs::is_regular_file(vault_ / "empty.md"));
  EXPECT_EQ(fs::file_size(vault_ / "empty.md"), 0u);
  // An absolute path that does not exist is placed inside the vault.
  EXPECT_EQ(call("write_file", R"({"path":"/corvel-nowhere/x.md","content":"x"})"),
            ok("File written successfully: /corvel-nowhere/x.md"));
  // The leading "/" is read as relative to the vault, so the file lands under the vault root.
  EXPECT_EQ(read_file(vault_ / "corvel-nowhere/x.md"), "x");

  // 21 is EISDIR: writing onto an existing folder fails.
  EXPECT_EQ(call("write_file", R"({"path":"deep","content":"x"})"), failed("Error: Is a directory (os error 21)"));
  // The parent "empty.md" is an existing file, so making it a folder fails with 17 (EEXIST).
  EXPECT_EQ(call("write_file", R"({"path":"empty.md/x.md","content":"x"})"), failed("Error: File exists (os error 17)"));
  // The link to the outside folder makes "out/new.md" resolve outside the vault. The check on the
  // last line shows nothing was written there.
  make_symlink(outside_.path(), vault_ / "out");
  EXPECT_EQ(call("write_file", R"({"path":"out/new.md","content":"x"})"), failed(kOutside));
  EXPECT_EQ(call("write_file", R"({"path":"../escape.md","content":"x"})"), failed(kOutside));
  EXPECT_FALSE(fs::exists(outside_ / "new.md"));
}

// Nested creation, repeat creation and conflicts for create_directory.
TEST_F(Tools, CreateDirectory) {
  // The empty object carries no path, so the call fails with the missing-parameter reply.
  EXPECT_EQ(call("create_directory", "{}"), failed("Error: Missing required parameter: path"));
  // All three levels are made at once.
  EXPECT_EQ(call("create_directory", R"({"path":"a/b/c"})"), ok("Directory created: a/b/c"));
  EXPECT_TRUE(fs::is_directory(vault_ / "a/b/c"));
  // Creating a folder that already exists succeeds with the usual confirmation.
  EXPECT_EQ(call("create_directory", R"({"path":"a/b"})"), ok("Directory created: a/b"));
  write_file(vault_ / "f.md", "");
  // An existing file of that name blocks the folder with 17 (EEXIST).
  EXPECT_EQ(call("create_directory", R"({"path":"f.md"})"), failed("Error: File exists (os error 17)"));
  // "../sibling" resolves next to the vault, outside it, so it is refused.
  EXPECT_EQ(call("create_directory", R"({"path":"../sibling"})"), failed(kOutside));
}

// Sixty nested missing folders must be created by write_file, create_directory and move_file
// alike. They do not count toward the link limit.
TEST_F(Tools, EveryMissingFolderIsCreated) {
  // Sixty new folders: far more than the 40 symbolic links a path may pass.
  const std::string written = folder_chain("w", 60) + "note.md";
  // Every one of the sixty missing folders is created before the file is written.
  EXPECT_EQ(call("write_file", R"({"path":")" + written + R"(","content":"deep"})"),
            ok("File written successfully: " + written));
  // The file is read back at the full sixty-folder path to confirm it landed there.
  EXPECT_EQ(read_file(vault_ / written), "deep");

  // The chain ends in "/", so the last name is itself a folder to create.
  const std::string made = folder_chain("d", 60);
  // The confirmation echoes the path, trailing slash included.
  EXPECT_EQ(call("create_directory", R"({"path":")" + made + R"("})"), ok("Directory created: " + made));
  EXPECT_TRUE(fs::is_directory(vault_ / made));

  // The source file in the vault root that move_file relocates below.
  write_file(vault_ / "moved.md", "moved");
  const std::string moved = folder_chain("m", 60) + "moved.md";
  // The destination's sixty missing parents are created before the move.
  EXPECT_EQ(call("move_file", R"({"source":"moved.md","destination":")" + moved + R"("})"),
            ok("Moved moved.md to " + moved));
  // The content arrives at the deep path, and the next line shows the source is gone.
  EXPECT_EQ(read_file(vault_ / moved), "moved");
  // The move removes the original, so the source path no longer exists.
  EXPECT_FALSE(fs::exists(vault_ / "moved.md"));
}

// Links passed while resolving a path count toward the system limit of 40, and the 41st is refused
// before anything is created.
TEST_F(Tools, LinksFollowedStillCountAgainstTheLimit) {
  // "self" leads back to the vault root: each pass through it is one link.
  make_symlink(".", vault_ / "self");
  // Forty passes through "self" is exactly the limit, which must still be accepted.
  std::string links;
  // Builds the 40 "self/" segments, each of which counts as one link passed.
  for (int i = 0; i < 40; ++i) links += "self/";
  // Forty links, then sixty new folders, then the file name.
  const std::string through_forty = links + folder_chain("s", 60) + "x.md";
  EXPECT_EQ(call("write_file", R"({"path":")" + through_forty + R"(","content":"x"})"),
            ok("File written successfully: " + through_forty));
  // Because "self" is ".", the file lands under the vault root itself.
  EXPECT_EQ(read_file(vault_ / (folder_chain("s", 60) + "x.md")), "x");

  // The snapshot includes the "s" chain just made. tree does not enter "self", so the loop is not
  // walked.
  const auto before = tree(vault_.path());
  // 40 is ELOOP.
  const std::string loop = "Error: Too many levels of symbolic links (os error 40)";
  // Forty-one passes through "self", one more than the system allows.
  const std::string through_41 = links + "self/" + folder_chain("t", 60);
  // Each tool gets a path with 41 passes and must refuse it without creating anything.
  EXPECT_EQ(call("write_file", R"({"path":")" + through_41 + R"(x.md","content":"x"})"), failed(loop));
  // create_directory takes the same 41-pass path and is refused the same way.
  EXPECT_EQ(call("create_directory", R"({"path":")" + through_41 + R"("})"), failed(loop));
  // The source "self/s0" exists from the write above; only the destination passes 41 links.
  EXPECT_EQ(call("move_file", R"({"source":"self/s0","destination":")" + through_41 + R"(s0"})"), failed(loop));
  // No "t" folder was created by any of the three refused calls.
  EXPECT_EQ(tree(vault_.path()), before);
}

// The exact edge where the full resolved path reaches PATH_MAX, for each tool that creates
// entries.
TEST_F(Tools, PathTooLongForTheSystemCreatesNothing) {
  // The resolved path is the vault root, "/" and the argument: one byte short
  // of PATH_MAX is made; PATH_MAX bytes are refused before any folder is made.
  const fs::path root(root_);
  // For example, with PATH_MAX 4096 and a 20-byte root, room is 4075. A 4074-byte argument makes a
  // 4095-byte path, which fits with its terminating NUL; 4075 bytes make 4096 and are refused.
  const std::size_t room = PATH_MAX - (root_.size() + 1);
  const std::string too_long = "Error: File name too long (os error 36)";
  // with_path fills each "@" in these templates with the generated path.
  struct Case {
    std::string_view tool;
    std::string_view arguments;     // "@" stands for the path
    std::string_view confirmation;  // likewise
  };
  // One case per tool that can create entries: write_file, create_directory and move_file.
  const Case cases[] = {
      {"write_file", R"({"path":"@","content":"x"})", "File written successfully: @"},
      {"create_directory", R"({"path":"@"})", "Directory created: @"},
      {"move_file", R"({"source":"source.md","destination":"@"})", "Moved source.md to @"},
  };
  // Each path uses a new letter, so no case collides with folders made by an earlier one: "a" and
  // "b" for the first case, and so on.
  char fill = 'a';
  // Each case first checks the longest accepted path, then the shortest refused one.
  for (const auto& [tool, arguments, confirmation] : cases) {
    // Rewritten each round because move_file consumes it. The other tools ignore it.
    write_file(root / "source.md", "s");
    // One byte under room, so the full path is one byte short of PATH_MAX.
    const std::string fits = path_of_length(room - 1, fill++);
    // The longest accepted path must succeed and echo that path in the confirmation.
    EXPECT_EQ(call(tool, with_path(arguments, fits)), ok(with_path(confirmation, fits))) << tool;
    // The created entry exists at the full length, so the near-limit path really worked.
    EXPECT_TRUE(fs::exists(root / fits)) << tool;

    // Written again before the snapshot, so the comparison below sees only what the refused call
    // did.
    write_file(root / "source.md", "s");
    // Snapshot taken after source.md is restored, so only the refused call could change it.
    const auto before = tree(root);
    // Exactly room bytes, so the full path reaches PATH_MAX, is refused with 36 (ENAMETOOLONG),
    // and creates no folder.
    EXPECT_EQ(call(tool, with_path(arguments, path_of_length(room, fill++))), failed(too_long)) << tool;
    EXPECT_EQ(tree(root), before) << tool;
  }
}

// Files, folders, links of every kind, and the vault root as targets of delete_file.
TEST_F(Tools, DeleteFile) {
  // A plain file to delete, then delete again once it is gone.
  write_file(vault_ / "a.md", "a");
  // An empty folder, which delete_file may remove.
  make_dirs(vault_ / "empty");
  // A folder with one file, which must be refused as not empty.
  write_file(vault_ / "full/x.md", "x");
  // The file outside the vault must keep its content whatever is done to the link pointing at it.
  write_file(outside_ / "target.md", "keep me");
  // These links cover one pointing outside, one inside, one dangling and one to a folder. Each
  // must be removed as the link itself.
  make_symlink(outside_ / "target.md", vault_ / "link_out");
  make_symlink("full/x.md", vault_ / "link_in");
  make_symlink("gone.md", vault_ / "dangling");
  make_symlink("full", vault_ / "link_dir");

  // A plain file is removed and confirmed with its path.
  EXPECT_EQ(call("delete_file", R"({"path":"a.md"})"), ok("Deleted: a.md"));
  EXPECT_FALSE(fs::exists(vault_ / "a.md"));
  // An empty folder is removed like a file.
  EXPECT_EQ(call("delete_file", R"({"path":"empty"})"), ok("Deleted: empty"));
  // 39 is ENOTEMPTY: folders are not removed recursively, and x.md survives.
  EXPECT_EQ(call("delete_file", R"({"path":"full"})"), failed("Error: Directory not empty (os error 39)"));
  EXPECT_TRUE(fs::exists(vault_ / "full/x.md"));
  // A second delete of the same path reports 2 (ENOENT).
  EXPECT_EQ(call("delete_file", R"({"path":"a.md"})"), failed("Error: No such file or directory (os error 2)"));

  // Links are removed themselves; their targets stay.
  EXPECT_EQ(call("delete_file", R"({"path":"link_in"})"), ok("Deleted: link_in"));
  // Removing link_in left its target in place.
  EXPECT_TRUE(fs::exists(vault_ / "full/x.md"));
  // The outside target is not reached: only the link goes, and the next line checks the content is
  // still there.
  EXPECT_EQ(call("delete_file", R"({"path":"link_out"})"), ok("Deleted: link_out"));
  EXPECT_EQ(read_file(outside_ / "target.md"), "keep me");
  // A link whose target is missing can still be removed.
  EXPECT_EQ(call("delete_file", R"({"path":"dangling"})"), ok("Deleted: dangling"));
  // The link to the folder is removed, not the folder's contents.
  EXPECT_EQ(call("delete_file", R"({"path":"link_dir"})"), ok("Deleted: link_dir"));
  EXPECT_TRUE(fs::exists(vault_ / "full/x.md"));
  // The link is gone while its target folder remains.
  EXPECT_FALSE(fs::is_symlink(vault_ / "link_dir"));

  // Never the vault itself, nor anything outside it.
  for (const std::string& path : std::vector<std::string>{"", ".", "./", "full/..", root_}) {
    // Each of these spellings names the vault itself, which delete_file refuses as outside.
    EXPECT_EQ(call("delete_file", R"({"path":")" + path + R"("})"), failed(kOutside)) << path;
  }
  // The vault folder still exists after all those refusals.
  EXPECT_TRUE(fs::is_directory(vault_.path()));
  // An absolute path outside the vault is refused, and the target's content stays intact.
  EXPECT_EQ(call("delete_file", R"({"path":")" + (outside_ / "target.md").string() + R"("})"), failed(kOutside));
  EXPECT_EQ(read_file(outside_ / "target.md"), "keep me");
}

// Argument checks, parent creation, replacing, folders, links and refusals of move_file.
TEST_F(Tools, MoveFile) {
  write_file(vault_ / "a.md", "a");
  write_file(vault_ / "b.md", "b");
  write_file(vault_ / "dir/c.md", "c");
  write_file(outside_ / "target.md", "keep me");
  make_symlink(outside_ / "target.md", vault_ / "link_out");

  // Each missing parameter is named on its own.
  EXPECT_EQ(call("move_file", R"({"source":"a.md"})"), failed("Error: Missing required parameter: destination"));
  EXPECT_EQ(call("move_file", R"({"destination":"a.md"})"), failed("Error: Missing required parameter: source"));
  // The missing parents x and y are created for the destination.
  EXPECT_EQ(call("move_file", R"({"source":"a.md","destination":"x/y/moved.md"})"),
            ok("Moved a.md to x/y/moved.md"));
  // The content arrived at the new path.
  EXPECT_EQ(read_file(vault_ / "x/y/moved.md"), "a");
  // Onto an existing file: replaced.
  EXPECT_EQ(call("move_file", R"({"source":"b.md","destination":"x/y/moved.md"})"),
            ok("Moved b.md to x/y/moved.md"));
  // The existing destination is replaced and the source is gone.
  EXPECT_EQ(read_file(vault_ / "x/y/moved.md"), "b");
  EXPECT_FALSE(fs::exists(vault_ / "b.md"));
  // Folders move with their contents.
  EXPECT_EQ(call("move_file", R"({"source":"dir","destination":"renamed"})"), ok("Moved dir to renamed"));
  // The folder moves with its contents, which are found under the new name.
  EXPECT_EQ(read_file(vault_ / "renamed/c.md"), "c");
  // A link moves as itself.
  EXPECT_EQ(call("move_file", R"({"source":"link_out","destination":"renamed/link"})"),
            ok("Moved link_out to renamed/link"));
  // The link is moved as a link and is not replaced by its target's content.
  EXPECT_TRUE(fs::is_symlink(vault_ / "renamed/link"));
  // Moving the link leaves the outside file untouched.
  EXPECT_EQ(read_file(outside_ / "target.md"), "keep me");

  // A missing source is reported with 2 (ENOENT).
  EXPECT_EQ(call("move_file", R"({"source":"missing.md","destination":"z.md"})"),
            failed("Error: No such file or directory (os error 2)"));
  EXPECT_EQ(call("move_file", R"({"source":"../x","destination":"z.md"})"), failed(kOutside));
  EXPECT_EQ(call("move_file", R"({"source":"x","destination":"../z.md"})"), failed(kOutside));
  // "." as source names the vault itself, refused like any path outside it.
  EXPECT_EQ(call("move_file", R"({"source":".","destination":"inner"})"), failed(kOutside));
  // An empty destination names the vault root and is refused.
  EXPECT_EQ(call("move_file", R"({"source":"x","destination":""})"), failed(kOutside));
  EXPECT_EQ(call("move_file", R"({"source":"x","destination":")" + (outside_ / "target.md").string() + R"("})"),
            failed(kOutside));
  // The folder x, made by the first move, is still there after the refused moves that named it as
  // source.
  EXPECT_TRUE(fs::is_directory(vault_ / "x"));
}

// Matching rules, traversal limits, and errors of search_files.
TEST_F(Tools, SearchFiles) {
  // Writing ".git/config.md" also creates the hidden ".git" folder.
  for (const char* file : {"Notes.MD", "a.md.bak", "x.mdx", "sub/file1.txt", "sub/myfile2.txt", "sub/file.txt",
                           "sub/file12.txt", "sub/.env", ".git/config.md", "My NOTES.txt"}) {
    write_file(vault_ / file, "");
  }
  // A link to a folder inside the vault, which the search reports but does not enter.
  make_symlink("sub", vault_ / "linkdir");

  // Returns the sorted "path" values of a search, so the results compare as a set.
  auto paths_for = [&](const std::string& arguments) {
    return sorted_values(result_text(call("search_files", arguments)), "path");
  };
  // The match is unanchored and ignores case: all three names contain ".md" in some form.
  EXPECT_EQ(paths_for(R"({"pattern":"*.md"})"), (std::vector<std::string>{"Notes.MD", "a.md.bak", "x.mdx"}));
  // "?" stands for exactly one character, so file.txt (none) and file12.txt (two) are left out.
  // myfile2.txt matches because the match is unanchored.
  EXPECT_EQ(paths_for(R"({"pattern":"file?.txt"})"),
            (std::vector<std::string>{"sub/file1.txt", "sub/myfile2.txt"}));
  // Matching ignores case: "note" finds both "Notes.MD" and "My NOTES.txt".
  EXPECT_EQ(paths_for(R"({"pattern":"note"})"), (std::vector<std::string>{"My NOTES.txt", "Notes.MD"}));
  // "|" gives alternatives: a.md.bak matches "a", sub/.env matches "env".
  EXPECT_EQ(paths_for(R"({"pattern":"a|env"})"), (std::vector<std::string>{"a.md.bak", "sub/.env"}));
  // Everything, hidden entries included, but nothing inside hidden folders; links not entered.
  EXPECT_EQ(paths_for(R"({"pattern":""})"),
            (std::vector<std::string>{".git", "My NOTES.txt", "Notes.MD", "a.md.bak", "linkdir", "sub", "sub/.env",
                                      "sub/file.txt", "sub/file1.txt", "sub/file12.txt", "sub/myfile2.txt", "x.mdx"}));
  // A non-string path falls back to the vault root, as if none were given.
  EXPECT_EQ(paths_for(R"({"pattern":"txt","path":7})"),
            (std::vector<std::string>{"My NOTES.txt", "sub/file.txt", "sub/file1.txt", "sub/file12.txt",
                                      "sub/myfile2.txt"}));
  // The link is reported with type "file" and is not descended into.
  EXPECT_EQ(call("search_files", R"({"pattern":"linkdir"})"),
            ok("[\n  {\n    \"name\": \"linkdir\",\n    \"path\": \"linkdir\",\n    \"type\": \"file\"\n  }\n]"));
  // The starting folder itself is not among the results, and nothing inside sub is named "sub".
  EXPECT_EQ(call("search_files", R"({"pattern":"sub","path":"sub"})"),
            ok("[]"));
  // Anchors match the whole name, so only the folder "sub" is found.
  EXPECT_EQ(call("search_files", R"({"pattern":"^sub$"})"),
            ok("[\n  {\n    \"name\": \"sub\",\n    \"path\": \"sub\",\n    \"type\": \"directory\"\n  }\n]"));

  // An unclosed bracket cannot compile, so the search must fail with an error.
  const std::string bad = call("search_files", R"({"pattern":"["})");
  auto parsed = corvel::json::parse(bad);
  ASSERT_TRUE(parsed.has_value());
  // Only the error flag and the prefix are checked, since the rest of the text is the regex
  // engine's own message.
  EXPECT_EQ((*parsed)["result"]["isError"], true);
  EXPECT_TRUE((*parsed)["result"]["content"][0]["text"].get<std::string>().starts_with("Error: regex parse error:"))
      << bad;

  // pattern is required, and the empty object lacks it.
  EXPECT_EQ(call("search_files", "{}"), failed("Error: Missing required parameter: pattern"));
  // A file given as the starting folder is refused with 20 (ENOTDIR).
  EXPECT_EQ(call("search_files", R"({"pattern":"x","path":"Notes.MD"})"), failed("Error: Not a directory (os error 20)"));
  EXPECT_EQ(call("search_files", R"({"pattern":"x","path":"missing"})"),
            failed("Error: No such file or directory (os error 2)"));
  // ".." as the starting folder leads outside the vault and is refused.
  EXPECT_EQ(call("search_files", R"({"pattern":"x","path":".."})"), failed(kOutside));
}

// A NUL byte inside any path argument makes every tool refuse the call.
TEST_F(Tools, PathWithNulByteNamesNothing) {
  // The system would read such a path cut short at the NUL byte, so the file
  // before it would be read, replaced, deleted or moved in its place.
  write_file(vault_ / "a.md", "keep");
  // A folder whose name matches the part before the NUL byte in several cases.
  make_dirs(vault_ / "sub");
  // The same reply is expected from every tool whenever a path contains a NUL byte.
  const char* kNul = "Error: file name contained an unexpected NUL byte";
  // The cases cover a NUL byte in the middle, in a parent folder, at the end, and in either move
  // argument.
  const std::pair<const char*, const char*> cases[] = {
      {"list_files", R"({"path":"sub\u0000x"})"},
      {"read_file", R"({"path":"a.md\u0000.bak"})"},
      {"write_file", R"({"path":"a.md\u0000.bak","content":"gone"})"},
      {"write_file", R"({"path":"new\u0000dir/x.md","content":"x"})"},
      {"create_directory", R"({"path":"made\u0000x"})"},
      {"delete_file", R"({"path":"a.md\u0000.bak"})"},
      {"delete_file", R"({"path":"sub\u0000"})"},
      {"move_file", R"({"source":"a.md\u0000.bak","destination":"b.md"})"},
      {"move_file", R"({"source":"a.md","destination":"b.md\u0000x"})"},
      {"search_files", R"({"pattern":"","path":"sub\u0000"})"},
  };
  // Each case is labelled with its tool and arguments, so a failure shows which one went wrong.
  for (const auto& [tool, arguments] : cases) EXPECT_EQ(call(tool, arguments), failed(kNul)) << tool << arguments;
  // Afterward, none of the entries named before a NUL byte was read, changed, deleted or created.
  EXPECT_EQ(read_file(vault_ / "a.md"), "keep");
  EXPECT_TRUE(fs::is_directory(vault_ / "sub"));
  EXPECT_FALSE(fs::exists(vault_ / "b.md"));
  EXPECT_FALSE(fs::exists(vault_ / "new"));
  EXPECT_FALSE(fs::exists(vault_ / "made"));
  // Leaving the vault is still refused first.
  EXPECT_EQ(call("read_file", R"({"path":"x\u0000/../.."})"), failed(kOutside));
}

/// Paths of a megabyte and more, far beyond any real one: each tool answers
/// with the error such a path has, creates nothing, and the server goes on to
/// the next request. One server per case, so that the cases run apart.
struct LongPathCase {
  // Printed in place of the parameter and used as the test name.
  const char* label;
  const char* tool;
  const char* arguments;  // "@" stands for the path
  // A two-byte unit gives paths of one megabyte; "a/../" gives two and a half.
  const char* unit;       // the path is this, 500,000 times,
  const char* tail;       // followed by this
  const char* reply;
};

// gtest calls this to print a parameter, so reports show the label rather than a megabyte of path.
void PrintTo(const LongPathCase& c, std::ostream* out) { *out << c.label; }

// Inherits the Tools fixture, so each case gets its own vault and its own server.
class MegabytePaths : public Tools, public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(MegabytePaths, AreAnsweredWithTheirError) {
  const LongPathCase& c = GetParam();
  // With a unit of "a/", this gives 1,000,000 bytes before the tail.
  const std::size_t kRepeats = 500'000;
  const std::string_view unit = c.unit;
  std::string path;
  // The extra 2 bytes hold the longest tail, "..", so the string never grows while it is built.
  path.reserve(unit.size() * kRepeats + 2);
  for (std::size_t i = 0; i < kRepeats; ++i) path += unit;
  path += c.tail;
  // Puts the megabyte path into the case's argument template in place of "@".
  const std::string arguments = with_path(c.arguments, path);
  // a.md serves as the move source and as the file read back at the end.
  write_file(vault_ / "a.md", "a");
  // Snapshot taken after a.md exists, so any later difference is the long call's doing.
  const auto before = tree(vault_.path());

  // Such a call costs seconds under the sanitizers on a busy machine; its
  // speed is measured in bench/filesystem-server, not here.
  constexpr std::chrono::milliseconds kLargeInput{240'000};
  // Only this call gets the long timeout; the other calls use the default.
  EXPECT_EQ(session_.call(1, c.tool, arguments, kLargeInput), failed(c.reply));
  // The failed call created nothing in the vault.
  EXPECT_EQ(tree(vault_.path()), before);
  // A normal request still gets its answer, so the server survived the huge one.
  EXPECT_EQ(call("read_file", R"({"path":"a.md"})"), ok("a"));
}

// Reply for a path whose first folder "a" does not exist.
constexpr const char* kMissingReply = "Error: No such file or directory (os error 2)";
// Reply for a path too long for the system, from tools that must create folders.
constexpr const char* kTooLongReply = "Error: File name too long (os error 36)";
// One template carries path, pattern and content, so it serves every tool that takes a single
// path, and each tool ignores the keys it does not use.
constexpr const char* kPathArguments = R"({"path":"@","pattern":"x","content":"x"})";

// Read, list, search and delete report missing folders; write, create and a move destination
// report the path as too long; "Up" cases leave the vault; and "a/../" repeated ends at the vault
// root, which is a folder. The generator names each test after its label.
INSTANTIATE_TEST_SUITE_P(
    Tools, MegabytePaths,
    ::testing::Values(
        // A chain of folders that does not exist.
        LongPathCase{"ReadFileDown", "read_file", kPathArguments, "a/", "", kMissingReply},
        LongPathCase{"ListFilesDown", "list_files", kPathArguments, "a/", "", kMissingReply},
        LongPathCase{"SearchFilesDown", "search_files", kPathArguments, "a/", "", kMissingReply},
        LongPathCase{"DeleteFileDown", "delete_file", kPathArguments, "a/", "", kMissingReply},
        LongPathCase{"WriteFileDown", "write_file", kPathArguments, "a/", "", kTooLongReply},
        LongPathCase{"CreateDirectoryDown", "create_directory", kPathArguments, "a/", "", kTooLongReply},
        LongPathCase{"MoveFileSourceDown", "move_file", R"({"source":"@","destination":"b.md"})", "a/", "",
                     kMissingReply},
        LongPathCase{"MoveFileDestinationDown", "move_file", R"({"source":"a.md","destination":"@"})", "a/", "",
                     kTooLongReply},
        LongPathCase{"ReadFileDownAndUp", "read_file", kPathArguments, "a/", "..", kMissingReply},
        // Out of the vault.
        LongPathCase{"ReadFileUp", "read_file", kPathArguments, "../", "", kOutside},
        LongPathCase{"ListFilesUp", "list_files", kPathArguments, "../", "", kOutside},
        LongPathCase{"SearchFilesUp", "search_files", kPathArguments, "../", "", kOutside},
        LongPathCase{"DeleteFileUp", "delete_file", kPathArguments, "../", "", kOutside},
        LongPathCase{"WriteFileUp", "write_file", kPathArguments, "../", "", kOutside},
        LongPathCase{"CreateDirectoryUp", "create_directory", kPathArguments, "../", "", kOutside},
        LongPathCase{"MoveFileDestinationUp", "move_file", R"({"source":"a.md","destination":"@"})", "../", "",
                     kOutside},
        // The vault itself, the long way round.
        LongPathCase{"ReadFileThereAndBack", "read_file", kPathArguments, "a/../", "",
                     "Error: Is a directory (os error 21)"}),
    [](const ::testing::TestParamInfo<LongPathCase>& info) { return std::string(info.param.label); });

// A folder that cannot be read is left out of a search, and the search still returns the rest.
TEST(ToolsUnreadable, UnreadableSubfolderIsSkipped) {
  // root ignores these permissions, so the check would prove nothing there.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir vault;
  write_file(vault / "locked/inside.md", "");
  write_file(vault / "open/found.md", "");
  // With no permissions set, the folder cannot be opened for listing.
  fs::permissions(vault / "locked", fs::perms::none);
  // This server speaks Content-Length framing, so that framing is exercised as well.
  Session s(Framing::ContentLength, vault.str());
  s.initialize();
  // "locked" itself matches "d" and is listed, but its file is not, while open/found.md is still
  // found.
  EXPECT_EQ(sorted_values(result_text(s.call(1, "search_files", R"({"pattern":"d"})")), "path"),
            (std::vector<std::string>{"locked", "open/found.md"}));
  s.finish();
  // Permissions are restored so the temporary vault can be removed.
  fs::permissions(vault / "locked", fs::perms::owner_all);
}

/// Folders nested so deep that the full paths of the lowest ones pass the
/// system's path length limit: opening them by path fails with "File name too
/// long", for root too. 20 names of 250 bytes: past 4096 bytes.
std::vector<std::string> too_deep_names() { return std::vector<std::string>(20, std::string(250, 'x')); }

// A folder that fails to open in the middle of a search is skipped with a warning on stderr, and
// the rest of the results stay intact.
TEST(ToolsUnsearchable, SubfolderThatCannotBeOpenedIsSkippedWithAWarning) {
  TempDir vault;
  write_file(vault / "deep/found-early.md", "");
  write_file(vault / "open/found.md", "");
  // The chain holds twenty names of 250 bytes under "deep", pushing the lowest full paths past
  // 4096 bytes.
  const FolderChain too_deep(vault / "deep", too_deep_names());
  // With debug on, the server writes its warnings to stderr, where the test looks for them.
  Session s(Framing::Line, vault.str(), /*debug=*/true);
  s.initialize();
  // found-early.md, near the top of "deep", is still found even though deeper levels fail.
  EXPECT_EQ(sorted_values(result_text(s.call(1, "search_files", R"({"pattern":"found"})")), "path"),
            (std::vector<std::string>{"deep/found-early.md", "open/found.md"}));
  s.finish();
  // stderr is read only after finish, so the whole output has been written.
  const std::string err = s.process().read_stderr();
  // The path in the warning is the canonical vault path followed by "/deep/".
  const std::string warning = " WARN Error searching directory \"" + canonical(vault) + "/deep/";
  const std::size_t at = err.find(warning);
  ASSERT_NE(at, std::string::npos) << err;
  // The error text is searched for only after the warning's start, so it belongs to that same
  // warning.
  EXPECT_NE(err.find("\": File name too long (os error 36)\n", at), std::string::npos) << err;
}

}  // namespace
}  // namespace pelmora::testing
