// The end-to-end harness, exercised on ordinary system programs so that it
// does not depend on any of the servers.

#include "mcp/testing/process.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "mcp/testing/files.hpp"

namespace mcp::testing {
namespace {

using namespace std::chrono_literals;

ProcessOptions shell(std::string script) {
  return ProcessOptions{.program = "/bin/sh", .args = {"-c", std::move(script)}};
}

TEST(HarnessProcess, FramesAndLinesRoundTripThroughCat) {
  ChildProcess cat(ProcessOptions{.program = "/bin/cat"});
  ASSERT_TRUE(cat.running());
  EXPECT_EQ(cat.exchange_frame(R"({"jsonrpc":"2.0","id":1})"), R"({"jsonrpc":"2.0","id":1})");
  EXPECT_EQ(cat.exchange_frame(""), "");
  EXPECT_EQ(cat.exchange_line("one line"), "one line");
  cat.send("raw\r\nbytes");
  EXPECT_EQ(cat.read_bytes(5), "raw\r\n");
  EXPECT_TRUE(cat.expect_no_output(100ms));
  cat.close_stdin();
  EXPECT_EQ(cat.read_stdout_to_end(), "bytes");
  EXPECT_EQ(cat.wait_exit(), 0);
  EXPECT_EQ(cat.read_stderr(), "");
}

TEST(HarnessProcess, LargeTransfersDoNotDeadlock) {
  // Far more than a pipe holds in each direction: sending must drain output.
  const std::string body(1 << 20, 'z');
  ChildProcess cat(ProcessOptions{.program = "/bin/cat"});
  EXPECT_EQ(cat.exchange_frame(body), body);
  cat.close_stdin();
  EXPECT_EQ(cat.wait_exit(), 0);
}

TEST(HarnessProcess, ExitStatusAndStandardError) {
  ChildProcess child(shell("echo 'Error: early eof' >&2; printf partial; exit 3"));
  EXPECT_EQ(child.wait_exit(), 3);
  EXPECT_EQ(child.read_stderr(), "Error: early eof\n");
  // A last line without LF is still a line once output has closed.
  EXPECT_EQ(child.read_line(), "partial");
}

TEST(HarnessProcess, EnvironmentAndWorkingDirectory) {
  TempDir dir;
  ::setenv("MCP_DEBUG", "1", 1);
  ::setenv("CORVEL_HARNESS_UNSET_ME", "x", 1);
  auto options = shell(R"(printf '%s|%s|%s|%s\n' "$PWD" "${MCP_DEBUG-unset}" "${CORVEL_HARNESS_UNSET_ME-unset}" "$HOME")");
  options.working_directory = dir.str();
  options.set_env("HOME", dir.str()).unset_env("CORVEL_HARNESS_UNSET_ME");
  ChildProcess child(options);
  EXPECT_EQ(child.read_line(), dir.str() + "|unset|unset|" + dir.str());
  EXPECT_EQ(child.wait_exit(), 0);

  options.set_env("MCP_DEBUG", "");
  ChildProcess debug(options);
  EXPECT_EQ(debug.read_line(), dir.str() + "||unset|" + dir.str());
  EXPECT_EQ(debug.wait_exit(), 0);
  ::unsetenv("MCP_DEBUG");
  ::unsetenv("CORVEL_HARNESS_UNSET_ME");
}

TEST(HarnessProcess, ChildStartsWithDefaultSigpipe) {
  // The harness ignores SIGPIPE for itself; a server under test must not inherit that.
  ChildProcess child(shell("grep -q '^SigIgn:.*' /proc/self/status && awk '/^SigIgn/ {print $2}' /proc/self/status"));
  const auto mask = child.read_line();
  ASSERT_TRUE(mask);
  const unsigned long long ignored = std::stoull(*mask, nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (13 - 1)), 0u) << *mask;  // SIGPIPE is 13
  EXPECT_EQ(child.wait_exit(), 0);
}

TEST(HarnessProcess, TimeoutsFailClearlyInsteadOfHanging) {
  ChildProcess silent(ProcessOptions{.program = "/bin/cat"});
  std::optional<std::string> frame;
  EXPECT_NONFATAL_FAILURE(frame = silent.read_frame(200ms), "timed out after 200 ms waiting for a frame");
  EXPECT_FALSE(frame);
  EXPECT_NONFATAL_FAILURE((void)silent.wait_exit(100ms), "timed out after 100 ms waiting for /bin/cat to exit");
  ChildProcess silent_lines(ProcessOptions{.program = "/bin/cat"});
  EXPECT_NONFATAL_FAILURE((void)silent_lines.read_line(100ms), "timed out after 100 ms waiting for a line");
}

TEST(HarnessProcess, LateReplyIsNeverTakenForTheNextOne) {
  // The child answers its first line only once its input has ended, so the
  // first read times out whatever the machine's speed; the late answer then
  // lies ready in the pipe when the next reads are made.
  ChildProcess late(shell(R"(read first; read second; echo "answer to $first"; echo "answer to $second")"));
  late.send_line("one");
  EXPECT_NONFATAL_FAILURE((void)late.read_line(100ms), "timed out after 100 ms waiting for a line");
  EXPECT_TRUE(late.out_of_step());
  const std::string refused = "a read timed out after 100 ms before, so anything it writes now may answer";
  EXPECT_NONFATAL_FAILURE(late.send_line("two"), "not sending to /bin/sh: " + refused);
  late.close_stdin();
  EXPECT_EQ(late.wait_exit(), 0);
  EXPECT_EQ(late.read_stderr(), "");

  std::optional<std::string> line = "unread";
  EXPECT_NONFATAL_FAILURE(line = late.read_line(), "not reading a line from /bin/sh: " + refused);
  EXPECT_FALSE(line);
  EXPECT_NONFATAL_FAILURE((void)late.read_frame(), "not reading a frame from");
  EXPECT_NONFATAL_FAILURE((void)late.read_bytes(1), "not reading bytes from");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(late.expect_no_output(100ms)), "not watching for output from");
  std::string rest = "unread";
  EXPECT_NONFATAL_FAILURE(rest = late.read_stdout_to_end(), "not reading the output of");
  EXPECT_EQ(rest, "");
}

TEST(HarnessProcess, SendThatTimesOutPutsTheConversationOutOfStep) {
  // A child that never reads: the pipe fills, and the rest of the message
  // cannot go; what follows would be read as part of it.
  ChildProcess deaf(shell("exec sleep 600"));
  const std::string body(1 << 20, 'z');
  EXPECT_NONFATAL_FAILURE(deaf.send_frame(body, 100ms), "timed out after 100 ms sending to /bin/sh");
  EXPECT_TRUE(deaf.out_of_step());
  EXPECT_NONFATAL_FAILURE(deaf.send_frame("{}"), "not sending to /bin/sh: a send timed out after 100 ms before");
  EXPECT_NONFATAL_FAILURE((void)deaf.read_frame(), "not reading a frame from");
}

TEST(HarnessProcess, UnexpectedOutputIsReported) {
  ChildProcess cat(ProcessOptions{.program = "/bin/cat"});
  cat.send("{\"not\":\"framed\"}\n");
  EXPECT_NONFATAL_FAILURE((void)cat.read_frame(), "expected a frame starting \"Content-Length: \"");
  EXPECT_EQ(cat.read_line(), R"({"not":"framed"})");  // a failed read leaves the bytes in place
  cat.send("Content-Length: 2");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(cat.expect_no_output(2s)), "expected no output from /bin/cat");
  cat.close_stdin();
  EXPECT_NONFATAL_FAILURE((void)cat.read_frame(), "closed its standard output before a whole frame came");
}

TEST(HarnessProcess, MissingProgramFailsToStart) {
  std::optional<ChildProcess> child;
  EXPECT_NONFATAL_FAILURE(child.emplace(ProcessOptions{.program = "/nonexistent/program"}),
                          "cannot start /nonexistent/program");
  EXPECT_FALSE(child->running());
}

TEST(HarnessTempDir, RemovesEverythingWithoutFollowingLinks) {
  TempDir outside;
  write_file(outside / "keep.md", "kept");
  std::filesystem::path inner_path;
  {
    TempDir dir;
    inner_path = dir.path();
    EXPECT_TRUE(std::filesystem::is_directory(inner_path));
    EXPECT_EQ(inner_path.filename().string().rfind("corvel-test-", 0), 0u);
    write_file(dir / "a/b/note.md", "# Note\n");
    EXPECT_EQ(read_file(dir / "a/b/note.md"), "# Note\n");
    make_dirs(dir / "locked/inner");
    write_file(dir / "locked/inner/x", "x");
    make_symlink(outside.path(), dir / "links/out");
    make_symlink("../a", dir / "links/rel");
    EXPECT_EQ(read_file(dir / "links/rel/b/note.md"), "# Note\n");
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
  }
  EXPECT_FALSE(std::filesystem::exists(inner_path));
  EXPECT_EQ(read_file(outside / "keep.md"), "kept");
}

}  // namespace
}  // namespace mcp::testing
