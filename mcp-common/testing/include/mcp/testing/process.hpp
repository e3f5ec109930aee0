#pragma once
// End-to-end test harness: starts a real program with pipes on its standard
// input, output and error, and lets a GoogleTest test talk to it.
//
//   mcp::testing::ProcessOptions opts{.program = CORVEL_PROGRAM_PATH};
//   opts.working_directory = vault.path();
//   opts.set_env("HOME", home.path().string());
//   mcp::testing::ChildProcess server(opts);
//   server.send_frame(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
//   EXPECT_EQ(server.read_frame(), R"({"jsonrpc":"2.0","id":1,"result":...})");
//   server.close_stdin();
//   EXPECT_EQ(server.wait_exit(), 0);
//   EXPECT_EQ(server.read_stderr(), "");
//
// No call blocks longer than its timeout (default kDefaultTimeout): a timeout
// is reported with ADD_FAILURE and a message saying what was awaited and what
// had arrived, and the call returns an empty result. After a read or send
// has timed out, the conversation is out of step (a late reply would be taken
// for the answer to the next request): every later send and read of standard
// output fails at once, without waiting and without handing out a byte,
// while waiting for the exit and reading standard error still work. The
// child's standard output and error are drained whenever the harness waits,
// so a chatty child never stalls on a full pipe. The destructor kills a child
// that still runs.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace mcp::testing {

/// Longest wait of any harness call unless the caller passes another: far
/// above what a call costs under the sanitizers on a busy machine, since it
/// is only ever reached when something is wrong (and once per child at most,
/// see above). A call on an input large enough to cost seconds passes its own.
inline constexpr std::chrono::milliseconds kDefaultTimeout{60000};
/// How long "no reply" is watched for by default: long enough for a server
/// that would answer to do so, short enough to keep tests quick.
inline constexpr std::chrono::milliseconds kQuietPeriod{300};

/// What to start and where.
struct ProcessOptions {
  std::string program{};                 // path of the executable
  std::vector<std::string> args{};       // arguments after the program name
  std::string working_directory{};       // empty: the test's own
  /// Changes to the test's environment, applied in order: a value sets the
  /// variable, nullopt removes it. MCP_DEBUG is removed unless set here, so
  /// a developer's shell cannot change what a server prints.
  std::vector<std::pair<std::string, std::optional<std::string>>> env{};

  ProcessOptions& set_env(std::string name, std::string value);
  ProcessOptions& unset_env(std::string name);
};

/// A running child process with its three standard streams piped to the test.
class ChildProcess {
 public:
  /// Starts the program; a failure to start is reported with ADD_FAILURE and
  /// leaves a process that is not running (every call then fails fast).
  explicit ChildProcess(const ProcessOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// True when the child was started and has not been reaped yet.
  [[nodiscard]] bool running() const { return pid_ > 0; }
  /// True once a send or a read of standard output has timed out (see above).
  [[nodiscard]] bool out_of_step() const { return !out_of_step_.empty(); }

  /// Writes raw bytes to the child's standard input (all of them, or a failure).
  void send(std::string_view bytes, std::chrono::milliseconds timeout = kDefaultTimeout);
  /// Writes "Content-Length: {n}\r\n\r\n" followed by `body`.
  void send_frame(std::string_view body, std::chrono::milliseconds timeout = kDefaultTimeout);
  /// Writes `text` followed by "\n".
  void send_line(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
  /// Closes the child's standard input (end of input for the child).
  void close_stdin();

  /// The body of the next frame on standard output. The header must be exactly
  /// "Content-Length: {n}\r\n\r\n"; anything else, end of output or a timeout
  /// fails the test and gives nullopt.
  [[nodiscard]] std::optional<std::string> read_frame(
      std::chrono::milliseconds timeout = kDefaultTimeout);
  /// The next line on standard output without its "\n"; a last line without
  /// "\n" counts once output ends. End of output or a timeout fails: nullopt.
  [[nodiscard]] std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = kDefaultTimeout);
  /// Exactly `count` bytes of standard output, or nullopt (failure) when they
  /// do not come in time.
  [[nodiscard]] std::optional<std::string> read_bytes(
      std::size_t count, std::chrono::milliseconds timeout = kDefaultTimeout);
  /// Everything left on standard output until the child closes it.
  [[nodiscard]] std::string read_stdout_to_end(
      std::chrono::milliseconds timeout = kDefaultTimeout);

  /// send_frame + read_frame.
  [[nodiscard]] std::optional<std::string> exchange_frame(
      std::string_view body, std::chrono::milliseconds timeout = kDefaultTimeout);
  /// send_line + read_line.
  [[nodiscard]] std::optional<std::string> exchange_line(
      std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);

  /// True when no byte arrives on standard output for `period`; bytes that do
  /// arrive are kept for the next read and reported as a failure. Out of
  /// step, nothing can be told: a failure, false.
  [[nodiscard]] bool expect_no_output(std::chrono::milliseconds period = kQuietPeriod);

  /// Waits for the child to end and returns its exit status (128 + signal
  /// number, with a failure, when a signal ended it); nullopt on a timeout,
  /// after which the child is killed.
  [[nodiscard]] std::optional<int> wait_exit(std::chrono::milliseconds timeout = kDefaultTimeout);

  /// Everything the child wrote to standard error so far; once it has ended,
  /// all of it.
  [[nodiscard]] std::string read_stderr();

 private:
  /// Moves whatever the pipes hold into the buffers, waiting at most until
  /// `deadline` for something to arrive; false when nothing came in time.
  bool pump(std::chrono::steady_clock::time_point deadline);
  void drain_stderr_until_closed(std::chrono::steady_clock::time_point deadline);
  [[nodiscard]] std::string describe_pending() const;
  /// Records that `what` timed out: the conversation is out of step.
  void lose_step(std::string what);
  /// False, with a failure saying why `what` is not done, once out of step.
  [[nodiscard]] bool in_step(std::string_view what) const;

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string program_;
  std::string out_;       // standard output received, not yet handed out
  std::string err_;       // standard error received so far
  std::optional<int> exit_status_;
  std::string out_of_step_;  // the send or read that timed out; empty while in step
};

}  // namespace mcp::testing
