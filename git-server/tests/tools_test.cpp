// The git tools on real repositories in temporary folders, called through the
// dispatcher as the request loop calls them, cross-checked with git's command
// line where it states the same fact.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "mcp/testing/files.hpp"
#include "git_error.hpp"
#include "git_server.hpp"
#include "test_env.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using corvel::json::Value;
using mcp::testing::read_file;
using mcp::testing::TempDir;
using mcp::testing::write_file;
using testing::git;
using testing::git_line;
using testing::git_unchecked;

// Each test gets a fresh vault and a GitServer on it, and calls tools through handle_tool_call,
// the entry the request loop uses.
class GitToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::test_home(); }

  // arguments is JSON text parsed before the call; the default {} gives every tool its default
  // arguments.
  ToolOutcome call(std::string_view tool, std::string_view arguments = "{}") {
    return server.handle_tool_call(tool, Value::parse(arguments));
  }
  Value ok(std::string_view tool, std::string_view arguments = "{}") {
    // On failure the expectation is recorded and a null Value is returned, so the test can go on
    // comparing.
    auto outcome = call(tool, arguments);
    EXPECT_TRUE(outcome) << tool << " " << arguments << ": " << outcome.error();
    return outcome ? *outcome : Value();
  }
  std::string fails(std::string_view tool, std::string_view arguments = "{}") {
    auto outcome = call(tool, arguments);
    // gtest builds the failure message only when the expectation fails, that is, when outcome
    // holds a value, so the dump here is reached only then.
    EXPECT_FALSE(outcome) << tool << " " << arguments << " answered " << outcome->dump();
    // An unexpected success gives an empty text, which then mismatches any expected message.
    return outcome ? std::string() : outcome.error();
  }
  void write(std::string_view name, std::string_view content) { write_file(vault / name, content); }
  // A repository with `a.txt`, `b.txt` and `dir/c.txt` committed once.
  void init_with_commit() {
    // Staging and committing go through the tools themselves, so this helper also relies on
    // git_add and git_commit working.
    git(vault.path(), "init -q");
    write("a.txt", "one\ntwo\n");
    write("b.txt", "bee\n");
    write("dir/c.txt", "sea\n");
    ok("git_add", R"({"files": ["."]})");
    ok("git_commit", R"({"message": "first"})");
  }

  // vault is declared before server, so it already exists when server is built from its path;
  // swapping these two members would break that.
  TempDir vault;
  GitServer server{vault.str()};
};

// Builds a JSON array in the given order, so comparing with it also checks the order of the listed
// paths.
Value strings(std::initializer_list<const char*> items) {
  Value v = Value::array();
  for (const char* item : items) v.push_back(item);
  return v;
}

TEST_F(GitToolsTest, FailureTextOfLibgit2) {
  // Class 0 gives the bare message, and named classes and codes are appended with their numbers;
  // class 35 with code -23 gives the bare message as well.
  EXPECT_EQ(git_failure_text("plain", 0, -1), "plain");
  EXPECT_EQ(git_failure_text("m", 6, -3), "m; class=Repository (6); code=NotFound (-3)");
  EXPECT_EQ(git_failure_text("m", 34, -37), "m; class=Http (34); code=Timeout (-37)");
  EXPECT_EQ(git_failure_text("m", 35, -23), "m");
  EXPECT_EQ(git_failure_text("m", 33, -36), "m; class=Sha1 (33); code=Owner (-36)");
}

TEST_F(GitToolsTest, DispatchChecksNameAndArgumentsBeforeTheRepository) {
  // No repository in the vault: names and arguments are still judged first.
  for (const char* name : {"GIT_STATUS", " git_status", "git_status ", "git_statu", ""}) {
    // Names must match exactly: other letter case, surrounding spaces, a shortened name and an
    // empty name are all unknown.
    EXPECT_EQ(fails(name), "Unknown tool: " + std::string(name));
  }
  // Argument errors are reported before any repository is opened.
  EXPECT_EQ(fails("git_log", R"({"limit": "5"})"),
            "Invalid arguments: invalid type: string \"5\", expected usize");
  EXPECT_EQ(fails("git_add", "null"), "Invalid arguments: invalid type: null, expected struct GitAddArgs");
  EXPECT_EQ(fails("git_pull", R"("x")"),
            "Invalid arguments: invalid type: string \"x\", expected struct GitPullArgs");
  // An array is read positionally, so an empty one is too short for git_branch's three fields.
  EXPECT_EQ(fails("git_branch", "[]"),
            "Invalid arguments: invalid length 0, expected struct GitBranchArgs with 3 elements");

  // git_status does not read its arguments, so even this array passes on to opening the
  // repository, which fails because there is none.
  const std::string open_failure = fails("git_status", "[1, 2, 3]");
  EXPECT_TRUE(open_failure.starts_with("Failed to open git repository: ")) << open_failure;
  EXPECT_TRUE(open_failure.ends_with("; class=Repository (6); code=NotFound (-3)")) << open_failure;
  for (const char* tool : {"git_add", "git_commit", "git_diff", "git_log", "git_branch", "git_push",
                           "git_pull", "git_stash"}) {
    // These are arguments each tool accepts, so every failure below comes from opening the
    // repository and matches git_status's text exactly.
    std::string args = std::string(tool) == "git_add"      ? R"({"files": []})"
                       : std::string(tool) == "git_commit" ? R"({"message": "m"})"
                                                           : "{}";
    EXPECT_EQ(fails(tool, args), open_failure) << tool;
  }
}

TEST_F(GitToolsTest, VaultInsideAWorkTreeIsNotARepository) {
  git(vault.path(), "init -q");
  fs::create_directories(vault / "sub");
  // The subfolder lies inside a work tree, yet opening it fails: the parent folders are not
  // searched for a repository.
  GitServer inner((vault / "sub").string());
  auto outcome = inner.handle_tool_call("git_status", Value::object());
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("Failed to open git repository: ")) << outcome.error();
}

TEST_F(GitToolsTest, StatusWithoutCommits) {
  git(vault.path(), "init -q");
  write("staged.md", "s\n");
  write("new.md", "n\n");
  write("folder/inner.md", "i\n");
  ok("git_add", R"({"files": ["staged.md"]})");
  // Arguments of git_status are never read.
  Value status = ok("git_status", "\"anything\"");
  // Before the first commit the branch is empty. An untracked folder is listed once, with a
  // trailing slash, instead of by its files, and the same names appear under created and
  // untracked.
  EXPECT_EQ(status, Value::parse(R"({"ahead": 0, "behind": 0, "branch": "", "conflicted": [],
      "created": ["folder/", "new.md"], "deleted": [], "modified": [], "renamed": [],
      "staged": ["staged.md"], "untracked": ["folder/", "new.md"]})"));
  // git's porcelain status reports the same three entries.
  EXPECT_EQ(git(vault.path(), "status --porcelain"), "A  staged.md\n?? folder/\n?? new.md\n");
}

TEST_F(GitToolsTest, StatusAfterChanges) {
  init_with_commit();
  write("a.txt", "one\nTWO\n");        // modified, not staged
  fs::remove(vault / "b.txt");         // deleted, not staged
  git(vault.path(), "rm -q dir/c.txt"); // deletion staged
  write("d.txt", "d\n");
  ok("git_add", R"({"files": ["d.txt"]})");
  write("d.txt", "d2\n");              // staged, then changed again
  // Setting origin/main at HEAD makes ahead and behind both 0.
  git(vault.path(), "update-ref refs/remotes/origin/main HEAD");

  // d.txt is under both staged and modified, because its staged content differs from the work
  // tree. b.txt, deleted only in the work tree, is under deleted, while the staged deletion of
  // dir/c.txt is under staged.
  Value status = ok("git_status");
  EXPECT_EQ(status["branch"], "main");
  EXPECT_EQ(status["modified"], strings({"a.txt", "d.txt"}));
  EXPECT_EQ(status["deleted"], strings({"b.txt"}));
  EXPECT_EQ(status["staged"], strings({"d.txt", "dir/c.txt"}));
  EXPECT_EQ(status["untracked"], Value::array());
  EXPECT_EQ(status["renamed"], Value::array());
  EXPECT_EQ(status["ahead"], 0);
  EXPECT_EQ(status["behind"], 0);
  EXPECT_EQ(git(vault.path(), "status --porcelain"), " M a.txt\n D b.txt\nAM d.txt\nD  dir/c.txt\n");
  EXPECT_EQ(git_line(vault.path(), "branch --show-current"), "main");
}

TEST_F(GitToolsTest, StatusCountsAheadAndBehindOrigin) {
  init_with_commit();
  const std::string first = git_line(vault.path(), "rev-parse HEAD");
  write("a.txt", "x\n");
  ok("git_add", R"({"files": ["a.txt"]})");
  ok("git_commit", R"({"message": "second"})");
  write("a.txt", "y\n");
  ok("git_add", R"({"files": ["a.txt"]})");
  ok("git_commit", R"({"message": "third"})");
  // origin/main one commit further along another line of history.
  git(vault.path(), "branch side " + first);
  // The shell expands the $(...). origin/main gets a commit with parent first and first's tree.
  // HEAD is first plus second and third, so ahead is 2 and behind is 1, as git's left-right count
  // confirms.
  git(vault.path(), "update-ref refs/remotes/origin/main $(git -C '" + vault.str() +
                        "' commit-tree -p " + first + " -m remote " + first + "^{tree})");
  Value status = ok("git_status");
  EXPECT_EQ(status["ahead"], 2);
  EXPECT_EQ(status["behind"], 1);
  EXPECT_EQ(git_line(vault.path(), "rev-list --left-right --count HEAD...origin/main"), "2\t1");
}

TEST_F(GitToolsTest, StatusListsConflicts) {
  init_with_commit();
  git(vault.path(), "checkout -q -b other");
  write("a.txt", "other\n");
  git(vault.path(), "commit -q -am other");
  git(vault.path(), "checkout -q main");
  write("a.txt", "mine\n");
  git(vault.path(), "commit -q -am mine");
  // The merge stops on a conflict with a non-zero status, hence the unchecked call.
  git_unchecked(vault.path(), "merge -q other");
  EXPECT_EQ(git(vault.path(), "status --porcelain"), "UU a.txt\n");
  Value status = ok("git_status");
  // The conflicted path is listed under conflicted, not under staged or modified.
  EXPECT_EQ(status["conflicted"], strings({"a.txt"}));
  EXPECT_EQ(status["staged"], Value::array());
  EXPECT_EQ(status["modified"], Value::array());
}

TEST_F(GitToolsTest, StagedRenameIsADeletionAndAnAddition) {
  init_with_commit();
  // Renames are not detected: the old and new names both show as staged, and renamed stays empty.
  git(vault.path(), "mv b.txt moved.txt");
  Value status = ok("git_status");
  EXPECT_EQ(status["staged"], strings({"b.txt", "moved.txt"}));
  EXPECT_EQ(status["renamed"], Value::array());
}

TEST_F(GitToolsTest, AddStagesPathsAndAll) {
  git(vault.path(), "init -q");
  write("a.md", "a\n");
  write("b.md", "b\n");
  // An empty list succeeds, and the reply then ends in a space after the colon.
  EXPECT_EQ(ok("git_add", R"({"files": []})"), "Staged files: ");
  EXPECT_EQ(ok("git_add", R"({"files": ["a.md"]})"), "Staged files: a.md");
  EXPECT_EQ(git(vault.path(), "diff --cached --name-only"), "a.md\n");
  // A one-element array is read positionally. The reply repeats the names as given, joined with
  // commas, and "." also stages b.md.
  EXPECT_EQ(ok("git_add", R"([[".", "a.md"]])"), "Staged files: ., a.md");
  EXPECT_EQ(git(vault.path(), "diff --cached --name-only"), "a.md\nb.md\n");
}

TEST_F(GitToolsTest, AddFailureSavesNothing) {
  git(vault.path(), "init -q");
  write("a.md", "a\n");
  // a.md alone could be staged, but the missing second path fails the whole call and the index
  // stays empty, so staging is all or nothing.
  const std::string failure = fails("git_add", R"({"files": ["a.md", "missing.md"]})");
  EXPECT_TRUE(failure.starts_with("Failed to add file missing.md: ")) << failure;
  EXPECT_EQ(git(vault.path(), "diff --cached --name-only"), "");
  // A path with a NUL byte is refused, and the byte is kept in the message.
  EXPECT_EQ(fails("git_add", R"({"files": ["a\u0000b"]})"),
            "Failed to add file " + std::string("a\0b", 3) +
                ": data contained a nul byte that could not be represented as a string");
}

TEST_F(GitToolsTest, AddRefusesPathsBeyondASymbolicLink) {
  git(vault.path(), "init -q");
  TempDir outside;
  write_file(outside / "inner.md", "outside secret\n");
  mcp::testing::make_symlink(outside.path(), vault / "ldir");
  write("a.md", "a\n");
  write("real/inner.md", "i\n");
  mcp::testing::make_symlink("real", vault / "lreal");

  // Through a link, outside the work tree or not: refused, and nothing of the call is staged.
  for (const char* path : {"ldir/inner.md", "lreal/inner.md", "./ldir/inner.md"}) {
    EXPECT_EQ(fails("git_add", R"({"files": ["a.md", ")" + std::string(path) + R"("]})"),
              "Failed to add file " + std::string(path) + ": path is beyond a symbolic link");
    EXPECT_EQ(git(vault.path(), "diff --cached --name-only"), "");
  }
  // git's command line refuses the same path.
  EXPECT_EQ(git_unchecked(vault.path(), "add ldir/inner.md || echo refused"), "refused\n");

  // The links themselves are staged as links, by name and with ".".
  EXPECT_EQ(ok("git_add", R"({"files": ["ldir", "."]})"), "Staged files: ldir, .");
  // 120000 is git's mode for a symbolic link, so ldir was stored as a link, not as the folder
  // behind it.
  EXPECT_EQ(git(vault.path(), "ls-files -s ldir lreal").substr(0, 7), "120000 ");
  // The content behind the link never entered the index.
  EXPECT_EQ(git(vault.path(), "diff --cached").find("outside secret"), std::string::npos);
}

TEST_F(GitToolsTest, AddRefusesAFifoInsteadOfWaitingOnIt) {
  git(vault.path(), "init -q");
  write("a.md", "a\n");
  ASSERT_EQ(::mkfifo((vault / "pipe").c_str(), 0666), 0);
  // A FIFO named directly is refused instead of being read, and the whole call again stages
  // nothing.
  EXPECT_EQ(fails("git_add", R"({"files": ["a.md", "pipe"]})"),
            "Failed to add file pipe: path is not a regular file");
  EXPECT_EQ(git(vault.path(), "diff --cached --name-only"), "");
  // Adding everything passes the FIFO over.
  EXPECT_EQ(ok("git_add", R"({"files": ["."]})"), "Staged files: .");
  EXPECT_EQ(git(vault.path(), "diff --cached --name-only"), "a.md\n");
}

TEST_F(GitToolsTest, CommitFirstAndLater) {
  git(vault.path(), "init -q");
  write("a.txt", "one\ntwo\n");
  write("b.txt", "bee\n");
  write("dir/c.txt", "sea\nmore\n");
  ok("git_add", R"({"files": ["."]})");
  // The message keeps its blank line and its body.
  Value first = ok("git_commit", R"({"message": "first\n\nbody"})");
  EXPECT_EQ(first["branch"], "main");
  EXPECT_EQ(first["commit"], git_line(vault.path(), "rev-parse HEAD"));
  EXPECT_EQ(first["summary"], Value::parse(R"({"changes": 3, "deletions": 0, "insertions": 3})"));
  EXPECT_EQ(git(vault.path(), "cat-file -p HEAD").substr(0, 5), "tree ");
  EXPECT_EQ(git(vault.path(), "log -1 --format=%B"), "first\n\nbody\n");
  // The author comes from the test home's configuration.
  EXPECT_EQ(git_line(vault.path(), "log -1 --format=%an/%ae"), "Test User/test@example.com");

  write("a.txt", "one\nTWO\nthree\n");
  git(vault.path(), "rm -q b.txt");
  // A path gone from the work tree cannot be added.
  EXPECT_TRUE(fails("git_add", R"({"files": ["b.txt"]})").starts_with("Failed to add file b.txt: "));
  ok("git_add", R"({"files": ["a.txt"]})");
  // A one-element array is read as the message.
  Value second = ok("git_commit", R"(["second"])");
  // a.txt gains TWO and three and loses two, and b.txt loses bee: 2 files, 2 insertions and 2
  // deletions, as git's shortstat also reports.
  EXPECT_EQ(second["summary"], Value::parse(R"({"changes": 2, "deletions": 2, "insertions": 2})"));
  EXPECT_EQ(git_line(vault.path(), "diff --shortstat HEAD~1 HEAD"),
            " 2 files changed, 2 insertions(+), 2 deletions(-)");

  // Nothing staged still commits, with the parent's tree; an empty message is kept.
  Value third = ok("git_commit", R"({"message": ""})");
  EXPECT_EQ(third["summary"], Value::parse(R"({"changes": 0, "deletions": 0, "insertions": 0})"));
  EXPECT_EQ(git_line(vault.path(), "rev-list --count HEAD"), "3");
  // The third commit's tree is the same as its parent's.
  EXPECT_EQ(git_line(vault.path(), "rev-parse HEAD^{tree}"), git_line(vault.path(), "rev-parse HEAD~1^{tree}"));
}

TEST_F(GitToolsTest, CommitFailures) {
  git(vault.path(), "init -q");
  write("a.txt", "a\n");
  ok("git_add", R"({"files": ["a.txt"]})");
  {
    // In this scope libgit2 sees no global configuration, so no signature can be built.
    testing::NoIdentity no_identity;
    const std::string failure = fails("git_commit", R"({"message": "m"})");
    EXPECT_TRUE(failure.starts_with("Failed to get signature: ")) << failure;
    EXPECT_TRUE(failure.ends_with("; class=Config (7); code=NotFound (-3)")) << failure;
  }
  // Outside the scope the identity is back, and the NUL byte in the message is now what fails.
  EXPECT_EQ(fails("git_commit", R"({"message": "a\u0000b"})"),
            "Failed to create commit: data contained a nul byte that could not be represented as a string");
  // Neither failed commit created the main branch.
  EXPECT_FALSE(fs::exists(vault / ".git/refs/heads/main"));
}

TEST_F(GitToolsTest, DiffOfWorkTreeAndIndex) {
  git(vault.path(), "init -q");
  write("a.txt", "one\ntwo\n");
  ok("git_add", R"({"files": ["a.txt"]})");
  // Staged changes before the first commit: the index against the empty tree.
  const std::string first_staged = ok("git_diff", R"({"staged": true})").get<std::string>();
  EXPECT_EQ(first_staged, git(vault.path(), "diff --cached"));
  EXPECT_NE(first_staged.find("+one\n+two\n"), std::string::npos) << first_staged;
  ok("git_commit", R"({"message": "first"})");

  EXPECT_EQ(ok("git_diff"), "No changes");
  EXPECT_EQ(ok("git_diff", R"({"staged": true})"), "No changes");
  write("untracked.txt", "u\n");
  // An untracked file does not appear in the unstaged diff.
  EXPECT_EQ(ok("git_diff"), "No changes");

  write("a.txt", "one\nTWO\n");
  const std::string patch = ok("git_diff").get<std::string>();
  EXPECT_EQ(patch, git(vault.path(), "diff"));
  EXPECT_TRUE(patch.ends_with("@@ -1,2 +1,2 @@\n one\n-two\n+TWO\n")) << patch;
  // Limiting the diff to an untracked file gives No changes, not an error.
  EXPECT_EQ(ok("git_diff", R"({"file": "untracked.txt"})"), "No changes");
  EXPECT_EQ(ok("git_diff", R"({"staged": true})"), "No changes");

  ok("git_add", R"({"files": ["a.txt"]})");
  // The positional arguments are staged, then file. After staging, the staged diff of a.txt equals
  // the earlier unstaged patch.
  EXPECT_EQ(ok("git_diff", R"([true, "a.txt"])"), Value(patch));
  EXPECT_EQ(ok("git_diff"), "No changes");

  write("a.txt", "one\nTWO");
  const std::string no_newline = ok("git_diff").get<std::string>();
  EXPECT_EQ(no_newline, git(vault.path(), "diff"));
  // A last line without a line feed gets git's marker line, matching git's own output.
  EXPECT_TRUE(no_newline.ends_with("-TWO\n+TWO\n\\ No newline at end of file\n")) << no_newline;

  // The NUL in the path fails while the diff is being set up.
  EXPECT_EQ(fails("git_diff", R"({"file": "a\u0000"})"),
            "Failed to create diff: data contained a nul byte that could not be represented as a string");
}

TEST_F(GitToolsTest, LogOnelineAndObjects) {
  git(vault.path(), "init -q");
  // With no commit there is no HEAD to start the walk from.
  EXPECT_TRUE(fails("git_log").starts_with("Failed to push head: "));
  // Committer times one second apart, so time order is certain.
  for (int i = 1; i <= 3; ++i) {
    write("f.txt", std::to_string(i));
    git(vault.path(), "add f.txt");
    const std::string message = i == 2 ? "second\r\nmore" : "commit " + std::to_string(i);
    // Committer times are one second apart, each with the same fixed zone.
    setenv("GIT_COMMITTER_DATE", (std::to_string(1700000000 + i) + " +0200").c_str(), 1);
    // --cleanup=verbatim keeps the CR LF in the second message, and Ann is the name these commits
    // are made with.
    git(vault.path(), "-c user.name=Ann commit -q --cleanup=verbatim -m '" + message + "'");
    unsetenv("GIT_COMMITTER_DATE");
  }
  // (git's own subject would join the first paragraph; the one-line form stops at its first line.)
  Value oneline = ok("git_log", R"({"limit": 2})");
  // With limit 2 the two newest commits appear, newest first, each as a seven-character hash and
  // the message's first line, joined by a line feed with none at the end.
  EXPECT_EQ(oneline.get<std::string>(), git_line(vault.path(), "rev-parse --short=7 HEAD") +
                                            " commit 3\n" +
                                            git_line(vault.path(), "rev-parse --short=7 HEAD~1") +
                                            " second");
  // Limit 0 gives an empty text in one-line form and an empty array in full form.
  EXPECT_EQ(ok("git_log", R"({"limit": 0})"), "");
  EXPECT_EQ(ok("git_log", R"({"limit": 0, "oneline": false})"), Value::array());

  // Positional [10, false] asks for full entries; only three commits exist.
  Value all = ok("git_log", R"([10, false])");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["hash"], git_line(vault.path(), "rev-parse HEAD"));
  // The full message keeps its CR LF and the trailing line feed git adds.
  EXPECT_EQ(all[1]["message"], "second\r\nmore\n");
  EXPECT_EQ(all[1]["author"], "Ann");
  EXPECT_EQ(all[2]["message"], "commit 1\n");
  // date is the committer time in whole seconds.
  EXPECT_EQ(all[2]["date"], std::stoll(git_line(vault.path(), "log -1 --format=%ct HEAD~2")));
  // Each entry's keys come in sorted order, with author first.
  EXPECT_EQ(std::string(all[0].items().begin().key()), "author");
}

TEST_F(GitToolsTest, LogWithDamagedHistory) {
  init_with_commit();
  write("a.txt", "second\n");
  ok("git_add", R"({"files": ["a.txt"]})");
  ok("git_commit", R"({"message": "second"})");
  // The parent commit's object is gone: the walk fails once it is looked at.
  const std::string parent = git_line(vault.path(), "rev-parse HEAD~1");
  // A loose object lies in a folder named by the hash's first two characters, in a file named by
  // the rest.
  fs::remove(vault / ".git/objects" / parent.substr(0, 2) / parent.substr(2));

  const std::string failure = fails("git_log", R"({"limit": 1})");
  // Even with limit 1 the walk reaches the missing parent and fails.
  EXPECT_TRUE(failure.starts_with("Failed to get oid: ")) << failure;
  // A limit already reached ends the walk without looking at what it gave.
  EXPECT_EQ(ok("git_log", R"({"limit": 0})"), "");
  EXPECT_EQ(ok("git_log", R"({"limit": 0, "oneline": false})"), Value::array());
}

TEST_F(GitToolsTest, BranchListCreateAndSwitch) {
  init_with_commit();
  // all lists names, and branches pairs each name with whether it is checked out.
  EXPECT_EQ(ok("git_branch"), Value::parse(R"({"all": ["main"],
      "branches": [{"current": true, "name": "main"}], "current": "main"})"));
  // With list false and nothing to create or switch to, the reply is a plain message, not a
  // failure.
  EXPECT_EQ(ok("git_branch", R"({"list": false})"), "No branch operation specified");

  // With create and checkout together, the branch is created from HEAD and switched to; the
  // checkout value is not the branch switched to.
  EXPECT_EQ(ok("git_branch", R"({"create": "topic", "checkout": "main"})"),
            "Created and switched to branch: topic");
  EXPECT_EQ(git_line(vault.path(), "branch --show-current"), "topic");
  EXPECT_EQ(git(vault.path(), "status --porcelain"), "");

  write("only-on-topic.txt", "t\n");
  ok("git_add", R"({"files": ["only-on-topic.txt"]})");
  ok("git_commit", R"({"message": "topic work"})");

  EXPECT_EQ(ok("git_branch", R"({"checkout": "main"})"), "Switched to branch: main");
  EXPECT_EQ(git_line(vault.path(), "branch --show-current"), "main");
  // Switching back removes the file that exists only on topic.
  EXPECT_FALSE(fs::exists(vault / "only-on-topic.txt"));
  EXPECT_EQ(git(vault.path(), "status --porcelain"), "");

  git(vault.path(), "update-ref refs/remotes/origin/main HEAD");
  Value listing = ok("git_branch");
  EXPECT_EQ(listing["current"], "main");
  // Local branches come first, then remote-tracking ones with the remote's prefix.
  EXPECT_EQ(listing["all"], strings({"main", "topic", "origin/main"}));
  EXPECT_EQ(listing["branches"][0], Value::parse(R"({"current": true, "name": "main"})"));
  EXPECT_EQ(listing["branches"][2], Value::parse(R"({"current": false, "name": "origin/main"})"));

  // Creating an existing name fails with Exists and does not switch.
  const std::string exists = fails("git_branch", R"({"create": "topic"})");
  EXPECT_TRUE(exists.starts_with("Failed to create branch: ")) << exists;
  EXPECT_TRUE(exists.ends_with("code=Exists (-4)")) << exists;
  EXPECT_EQ(git_line(vault.path(), "branch --show-current"), "main");

  // A missing branch fails and HEAD stays on main.
  const std::string missing = fails("git_branch", R"({"checkout": "nope"})");
  EXPECT_TRUE(missing.starts_with("Failed to checkout branch: ")) << missing;
  EXPECT_EQ(git_line(vault.path(), "branch --show-current"), "main");

  git(vault.path(), "checkout -q --detach");
  Value detached = ok("git_branch");
  // On a detached HEAD the current name is empty and no entry is marked current.
  EXPECT_EQ(detached["current"], "");
  for (const auto& entry : detached["branches"]) EXPECT_EQ(entry["current"], false);
}

TEST_F(GitToolsTest, BranchSwitchKeepsOrRefusesLocalChanges) {
  init_with_commit();
  ok("git_branch", R"({"create": "topic"})");
  write("a.txt", "topic version\n");
  ok("git_add", R"({"files": ["a.txt"]})");
  ok("git_commit", R"({"message": "change a on topic"})");
  ok("git_branch", R"({"checkout": "main"})");

  // A local change to a file that differs between the branches: refused, HEAD stays.
  write("a.txt", "local edit\n");
  const std::string refused = fails("git_branch", R"({"checkout": "topic"})");
  EXPECT_TRUE(refused.starts_with("Failed to checkout files: ")) << refused;
  EXPECT_EQ(git_line(vault.path(), "branch --show-current"), "main");
  // The refused switch left the local edit untouched.
  EXPECT_EQ(read_file(vault / "a.txt"), "local edit\n");
  EXPECT_EQ(git(vault.path(), "status --porcelain"), " M a.txt\n");

  // A local change to a file both branches share: carried over.
  write("a.txt", "one\ntwo\n");
  write("b.txt", "bee edited\n");
  EXPECT_EQ(ok("git_branch", R"({"checkout": "topic"})"), "Switched to branch: topic");
  // a.txt, back to main's content, takes topic's version, while the edit to b.txt, which both
  // branches share, is carried over.
  EXPECT_EQ(read_file(vault / "a.txt"), "topic version\n");
  EXPECT_EQ(read_file(vault / "b.txt"), "bee edited\n");
  EXPECT_EQ(git(vault.path(), "status --porcelain"), " M b.txt\n");
}

TEST_F(GitToolsTest, BranchCreateNeedsACommit) {
  git(vault.path(), "init -q");
  const std::string failure = fails("git_branch", R"({"create": "x"})");
  // Creating a branch needs HEAD to point at a commit; listing works without one.
  EXPECT_TRUE(failure.starts_with("Failed to get HEAD: ")) << failure;
  EXPECT_EQ(ok("git_branch"), Value::parse(R"({"all": [], "branches": [], "current": ""})"));
}

TEST_F(GitToolsTest, PushPullAndStashDoNothingAndSaySo) {
  git(vault.path(), "init -q");
  // With no commit the current branch cannot be found, so the push fails before any remote is
  // looked up.
  EXPECT_EQ(fails("git_push"), "Failed to get current branch");
  const std::string no_remote = fails("git_push", R"({"branch": "main"})");
  // Given a branch, origin is looked up next and is not found.
  EXPECT_TRUE(no_remote.starts_with("Failed to find remote origin: ")) << no_remote;
  EXPECT_TRUE(no_remote.ends_with("code=NotFound (-3)")) << no_remote;

  init_with_commit();
  git(vault.path(), "remote add origin /nonexistent/remote.git");
  const std::string refs_before = git(vault.path(), "for-each-ref");
  // With a remote present, the push stops and says nothing was pushed, naming the remote and the
  // branch, which defaults to the current one.
  EXPECT_EQ(fails("git_push"),
            "git_push is not supported by this server: nothing was pushed to origin/main");
  EXPECT_EQ(fails("git_push", R"({"remote": "origin", "branch": "x"})"),
            "git_push is not supported by this server: nothing was pushed to origin/x");
  // Any other remote name is still looked up first.
  EXPECT_TRUE(fails("git_push", R"({"remote": "upstream"})").starts_with("Failed to find remote upstream: "));
  git(vault.path(), "checkout -q --detach");
  // On a detached HEAD the branch part reads HEAD.
  EXPECT_EQ(fails("git_push"),
            "git_push is not supported by this server: nothing was pushed to origin/HEAD");

  // Pull names the remote as given and adds the branch when one is passed; the remote is not
  // looked up here.
  EXPECT_EQ(fails("git_pull", R"({"remote": "anything"})"),
            "git_pull is not supported by this server: nothing was fetched or merged from anything");
  EXPECT_EQ(fails("git_pull", R"({"branch": "main"})"),
            "git_pull is not supported by this server: nothing was fetched or merged from origin/main");

  write("a.txt", "dirty\n");
  // Each stash action has its own refusal; save is the default, and an empty message changes
  // nothing.
  EXPECT_EQ(fails("git_stash"), "git_stash is not supported by this server: nothing was stashed");
  EXPECT_EQ(fails("git_stash", R"({"action": "save", "message": ""})"),
            "git_stash is not supported by this server: nothing was stashed");
  EXPECT_EQ(fails("git_stash", R"({"action": "pop"})"),
            "git_stash is not supported by this server: no stashed changes were applied");
  EXPECT_EQ(fails("git_stash", R"({"action": "list"})"),
            "git_stash is not supported by this server: stashes were not read");
  // Action names are case-sensitive.
  EXPECT_EQ(fails("git_stash", R"({"action": "Pop"})"), "Unknown stash action: Pop");
  {
    testing::NoIdentity no_identity;
    // Without an identity even an unknown action fails on the signature, which is looked up before
    // the action is checked.
    EXPECT_TRUE(fails("git_stash", R"({"action": "Pop"})").starts_with("Failed to get signature: "));
  }
  // None of these calls touched the work tree, the refs or the stash.
  EXPECT_EQ(read_file(vault / "a.txt"), "dirty\n");
  EXPECT_EQ(git(vault.path(), "for-each-ref"), refs_before);
  EXPECT_EQ(git(vault.path(), "stash list"), "");
}

TEST_F(GitToolsTest, PullWithoutRepository) {
  EXPECT_TRUE(fails("git_pull").starts_with("Failed to open git repository: "));
}

// The exact .gitignore that git_init writes when none exists.
constexpr std::string_view kTemplate =
    "# System files\n.DS_Store\nThumbs.db\n\n# norvane config\n.norvane/\n\n"
    "# Temporary files\n*.tmp\n*.swp\n*~\n";

TEST_F(GitToolsTest, InitCreatesRepositoryAndGitignore) {
  GitServer nested((vault / "deep/er/vault").string());
  // git_init ignores its arguments and creates the missing parent folders.
  EXPECT_EQ(nested.handle_tool_call("git_init", Value("ignored")).value(),
            "Initialized git repository with default .gitignore");
  EXPECT_EQ(read_file(vault / "deep/er/vault/.gitignore"), kTemplate);
  EXPECT_EQ(git_line(vault / "deep/er/vault", "rev-parse --is-inside-work-tree"), "true");
  // HEAD names main, the first branch set in the test home's configuration.
  EXPECT_EQ(git_line(vault / "deep/er/vault", "symbolic-ref HEAD"), "refs/heads/main");

  // Again: re-initialised, and the file (now edited) is left alone.
  write_file(vault / "deep/er/vault/.gitignore", "mine\n");
  EXPECT_EQ(nested.handle_tool_call("git_init", Value::object()).value(),
            "Initialized git repository; the existing .gitignore was left unchanged");
  EXPECT_EQ(read_file(vault / "deep/er/vault/.gitignore"), "mine\n");
}

TEST_F(GitToolsTest, InitNeverWritesThroughALink) {
  TempDir outside;
  mcp::testing::make_symlink(outside / "target", vault / ".gitignore");
  // A .gitignore that is a link, even one pointing at nothing, counts as existing and is not
  // written through.
  EXPECT_EQ(ok("git_init"), "Initialized git repository; the existing .gitignore was left unchanged");
  EXPECT_FALSE(fs::exists(outside / "target"));
  EXPECT_TRUE(fs::is_symlink(vault / ".gitignore"));
  // The repository is still initialised in the vault itself.
  EXPECT_EQ(git_line(vault.path(), "rev-parse --git-dir"), ".git");
}

TEST_F(GitToolsTest, InitFailsWhereNoFolderCanBeMade) {
  write("plain-file", "x");
  // A regular file stands where a parent folder must go, so no folder can be made.
  GitServer blocked((vault / "plain-file/vault").string());
  const std::string failure = blocked.handle_tool_call("git_init", Value::object()).error();
  EXPECT_TRUE(failure.starts_with("Failed to initialize repository: ")) << failure;
}

}  // namespace
}  // namespace tandrel
