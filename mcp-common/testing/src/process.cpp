/*
 * Starts a program with its standard input, output and error on three nonblocking pipes, and lets
 * a test talk to it through a ChildProcess. Sends write to the input pipe and, while that pipe is
 * full, drain the child's output so neither side stalls. Reads take Content-Length frames, lines
 * or byte counts from out_, which pump fills by polling standard output and error until new output
 * arrives, output ends or a deadline passes; standard error collects in err_. A send or read that
 * times out records a reason in out_of_step_, and from then on in_step refuses further sends and
 * reads, because a late reply could be taken for the answer to a newer request. Problems are
 * reported with ADD_FAILURE and callers get nullopt or empty results; wait_exit reaps the child,
 * and the destructor kills and reaps one still running.
 */
#include "mcp/testing/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace mcp::testing {
namespace {

using Clock = std::chrono::steady_clock;

/// Shows bytes readably in failure messages: control characters escaped,
/// long texts cut in the middle.
std::string printable(std::string_view bytes) {
  // Longer texts keep their first and last 1000 bytes: 5000 bytes show as 1000 bytes, then "[...
  // 3000 bytes ...]", then the last 1000.
  static constexpr std::size_t kShown = 2000;
  std::string out;
  // Carriage return, line feed and tab are escaped by name and other bytes below 0x20 as \xNN;
  // bytes from 0x20 up, non-ASCII ones included, are copied as they are.
  const auto add = [&](std::string_view part) {
    for (const char c : part) {
      switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            out += hex;
          } else {
            out += c;
          }
      }
    }
  };
  if (bytes.size() <= kShown) {
    add(bytes);
  } else {
    add(bytes.substr(0, kShown / 2));
    out += "[... " + std::to_string(bytes.size() - kShown) + " bytes ...]";
    add(bytes.substr(bytes.size() - kShown / 2));
  }
  // The quotes make empty and white-space-only output visible in a message.
  return "\"" + out + "\"";
}

// -1 is the closed marker that every fd check in this file tests for, so closing twice, or closing
// after a failed start, does nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Turns a deadline into a poll timeout. A deadline already passed gives 0, so poll only checks
// what is ready; one more than a minute away is cut to 60000 ms, which also keeps the value within
// int.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

/// Appends what `fd` holds to `sink`; false (and closes the fd) at end of file.
bool read_available(int& fd, std::string& sink) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      sink.append(chunk, static_cast<std::size_t>(n));
      // A full 64 KiB chunk means more may be waiting, so the loop reads again; a shorter read
      // means the pipe is empty for now, which saves a read that would only return EAGAIN.
      if (static_cast<std::size_t>(n) < sizeof chunk) return true;
      continue;
    }
    // EAGAIN means the fd is open with nothing to read yet. End of file (a zero-byte read) and any
    // other error both close the fd, so callers see a read error as end of output.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    close_fd(fd);
    return false;
  }
}

}  // namespace

// The constructor applies changes in call order, so a later set or unset of the same name
// overrides an earlier one.
ProcessOptions& ProcessOptions::set_env(std::string name, std::string value) {
  env.emplace_back(std::move(name), std::move(value));
  return *this;
}

// nullopt marks the name for removal; the constructor erases it after copying the parent's
// environment.
ProcessOptions& ProcessOptions::unset_env(std::string name) {
  env.emplace_back(std::move(name), std::nullopt);
  return *this;
}

// On any failure it reports through ADD_FAILURE and returns without setting pid_ or the pipe
// members, so no child is started.
ChildProcess::ChildProcess(const ProcessOptions& options) : program_(options.program) {
  // Writing to a child that has ended must fail, not kill the test runner.
  // The child itself starts with SIGPIPE at its default (see below).
  std::signal(SIGPIPE, SIG_IGN);

  // Environment: ours, MCP_DEBUG removed, then the caller's changes.
  std::map<std::string, std::string> vars;
  // Entries without '=' are skipped, and when a name appears twice the later entry wins; the
  // std::map also hands the child its environment sorted by name.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    vars.insert_or_assign(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  // MCP_DEBUG is removed before the caller's changes are applied, so set_env("MCP_DEBUG", ...)
  // still reaches the child.
  vars.erase("MCP_DEBUG");
  for (const auto& [name, value] : options.env) {
    if (value) {
      vars.insert_or_assign(name, *value);
    } else {
      vars.erase(name);
    }
  }
  // env_strings must outlive the posix_spawn call because envp points into their buffers; the
  // trailing nullptr ends the array, as posix_spawn requires.
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : vars) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_strings{options.program};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies onto 0, 1 and 2 do
  // not carry the flag, so only those copies survive exec.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot create pipes for " << program_ << ": " << std::strerror(errno);
    return;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  if (!options.working_directory.empty()) {
    // The directory change happens in the child only; the test runner's own working directory is
    // unchanged.
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  // The child starts with default signal handling, whatever the test runner set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // An ignored signal stays ignored across exec, so without this the child would inherit the
  // SIG_IGN for SIGPIPE set above.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  // The child also starts with no blocked signals, whatever mask the spawning thread has.
  posix_spawnattr_setsigmask(&attr, &no_mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, which is why the message below
  // formats rc.
  const int rc = ::posix_spawn(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data());
  // The spawn objects and the child's pipe ends are released whatever the result. If the parent
  // kept the write ends of out_pipe and err_pipe, it would never see end of file on them after the
  // child exits.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ADD_FAILURE() << "cannot start " << program_ << " (working directory \""
                  << options.working_directory << "\"): " << std::strerror(rc);
    return;
  }
  pid_ = pid;
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
  stderr_fd_ = err_pipe[0];
  // Nonblocking ends make read and write return EAGAIN instead of waiting; every loop below relies
  // on this and does its waiting in poll.
  for (const int fd : {stdin_fd_, stdout_fd_, stderr_fd_}) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

// Closes standard input, then kills and reaps a child that is still running so no zombie is left.
// pid_ is -1 once wait_exit has reaped the child, so no signal goes to a pid that may have been
// reused. The output pipes close last.
ChildProcess::~ChildProcess() {
  close_fd(stdin_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

// Waits on whichever of standard output and error are still open and appends what arrives to out_
// and err_. Returns true once new standard output came or standard output closed. Returns false
// when both pipes are closed, or when the deadline passed without new standard output. Standard
// error alone never ends the wait: a child writing only there keeps the loop polling until the
// deadline.
bool ChildProcess::pump(Clock::time_point deadline) {
  bool got_stdout = false;
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    int out_index = -1;
    int err_index = -1;
    if (stdout_fd_ >= 0) {
      out_index = static_cast<int>(count);
      fds[count++] = {stdout_fd_, POLLIN, 0};
    }
    if (stderr_fd_ >= 0) {
      err_index = static_cast<int>(count);
      fds[count++] = {stderr_fd_, POLLIN, 0};
    }
    if (count == 0) return false;
    const int ready = ::poll(fds, count, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // A poll error other than EINTR is handled like a timeout.
    if (ready <= 0) return got_stdout;
    // revents also reports POLLHUP, so a closed pipe is read as well, and read_available closes it
    // at end of file. Standard error is never news, so its result is dropped.
    if (err_index >= 0 && fds[err_index].revents != 0) read_available(stderr_fd_, err_);
    if (out_index >= 0 && fds[out_index].revents != 0) {
      const std::size_t before = out_.size();
      const bool open = read_available(stdout_fd_, out_);
      if (out_.size() > before) got_stdout = true;
      if (!open) return true;  // end of output is news too
    }
    if (got_stdout) return true;
  }
}

// Only the first reason is kept, since it names the step that broke the order.
void ChildProcess::lose_step(std::string what) {
  if (out_of_step_.empty()) out_of_step_ = std::move(what);
}

// Each call after a lost step adds another failure naming the action that was attempted.
bool ChildProcess::in_step(std::string_view what) const {
  if (out_of_step_.empty()) return true;
  ADD_FAILURE() << "not " << what << " " << program_ << ": " << out_of_step_
                << " before, so anything it writes now may answer an earlier request";
  return false;
}

std::string ChildProcess::describe_pending() const {
  std::string text = "standard output not yet consumed: " + printable(out_);
  if (stdout_fd_ < 0) text += " (output closed)";
  text += "; standard error so far: " + printable(err_);
  return text;
}

// Loops until every byte is written; after a partial write the written prefix is dropped and the
// rest is tried again.
void ChildProcess::send(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (!in_step("sending to")) return;
  if (stdin_fd_ < 0) {
    ADD_FAILURE() << "cannot send to " << program_ << ": its standard input is closed"
                  << (pid_ > 0 ? "" : " or it is not running");
    return;
  }
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    const ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // With SIGPIPE ignored, writing after the child has closed its input fails here with EPIPE
    // instead of killing the runner.
    if (n < 0 && errno != EAGAIN) {
      ADD_FAILURE() << "writing to " << program_ << "'s standard input failed: "
                    << std::strerror(errno) << "; " << describe_pending();
      return;
    }
    // The pipe is full: drain the child's output while waiting for room.
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "timed out after " << timeout.count() << " ms sending to " << program_
                    << " (" << bytes.size() << " bytes left); " << describe_pending();
      lose_step("a send timed out after " + std::to_string(timeout.count()) + " ms");
      return;
    }
    // A closed output fd is -1; poll ignores negative fds and leaves their revents 0, and the fd
    // checks below also guard the reads.
    pollfd fds[3] = {{stdin_fd_, POLLOUT, 0}, {stdout_fd_, POLLIN, 0}, {stderr_fd_, POLLIN, 0}};
    // Waiting at most 50 ms keeps the deadline checked regularly; the loop then retries the write
    // whether room, output or nothing woke poll.
    const int ready = ::poll(fds, 3, std::min(remaining_ms(deadline), 50));
    if (ready > 0) {
      if (stdout_fd_ >= 0 && fds[1].revents != 0) read_available(stdout_fd_, out_);
      if (stderr_fd_ >= 0 && fds[2].revents != 0) read_available(stderr_fd_, err_);
    }
  }
}

// The length counts the body's bytes: the body {} goes out as "Content-Length: 2\r\n\r\n{}".
void ChildProcess::send_frame(std::string_view body, std::chrono::milliseconds timeout) {
  std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  frame.append(body);
  send(frame, timeout);
}

// The text goes out unchanged, so a newline inside it also ends a line for the child.
void ChildProcess::send_line(std::string_view text, std::chrono::milliseconds timeout) {
  std::string line(text);
  line.push_back('\n');
  send(line, timeout);
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }

// Returns one body and removes its header and body from out_, leaving any later bytes for the next
// read. Only a header of exactly "Content-Length: ", digits and a blank line is accepted.
std::optional<std::string> ChildProcess::read_frame(std::chrono::milliseconds timeout) {
  static constexpr std::string_view kPrefix = "Content-Length: ";
  if (!in_step("reading a frame from")) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Check what has arrived: a complete header, then a complete body.
    const std::size_t header_end = out_.find("\r\n\r\n");
    // Only as many prefix bytes as have arrived are compared: "Cont" passes and waits for more,
    // "{" fails at once, and an empty buffer passes.
    const std::size_t head = std::min(out_.size(), kPrefix.size());
    if (std::string_view(out_).substr(0, head) != kPrefix.substr(0, head)) {
      ADD_FAILURE() << "expected a frame starting \"Content-Length: \" from " << program_ << "; "
                    << describe_pending();
      return std::nullopt;
    }
    if (header_end != std::string::npos) {
      // Takes everything between the prefix and the blank line: "Content-Length: 12\r\n\r\n" gives
      // "12". Any further header line lands in digits and fails the check below.
      const std::string digits = out_.substr(kPrefix.size(), header_end - kPrefix.size());
      // At most 18 digits keeps stoull within range, and a leading zero is refused except in "0"
      // itself.
      const bool well_formed = !digits.empty() && digits.size() <= 18 &&
                               std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }) &&
                               (digits == "0" || digits[0] != '0');
      if (!well_formed) {
        ADD_FAILURE() << "malformed frame header from " << program_ << "; " << describe_pending();
        return std::nullopt;
      }
      const std::size_t length = std::stoull(digits);
      const std::size_t body_start = header_end + 4;
      // With the 22-byte header "Content-Length: 12\r\n\r\n", body_start is 22 and the body is
      // complete once out_ holds 34 bytes; body_start never exceeds out_.size() because the found
      // "\r\n\r\n" ends there.
      if (out_.size() - body_start >= length) {
        std::string body = out_.substr(body_start, length);
        out_.erase(0, body_start + length);
        return body;
      }
    }
    if (stdout_fd_ < 0) {
      ADD_FAILURE() << program_ << " closed its standard output before a whole frame came; "
                    << describe_pending();
      return std::nullopt;
    }
    // The buffer is checked again after each pump, so a frame completed by the last read is
    // returned rather than reported as missing.
    if (Clock::now() >= deadline || !pump(deadline)) {
      // pump returned false because standard output closed; looping back reaches the closed-output
      // report instead of a timeout.
      if (stdout_fd_ < 0) continue;  // report the closed output above
      ADD_FAILURE() << "timed out after " << timeout.count() << " ms waiting for a frame from "
                    << program_ << "; " << describe_pending();
      lose_step("a read timed out after " + std::to_string(timeout.count()) + " ms");
      return std::nullopt;
    }
  }
}

// The returned line leaves out the '\n' but keeps a '\r' before it.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  if (!in_step("reading a line from")) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t lf = out_.find('\n');
    if (lf != std::string::npos) {
      std::string line = out_.substr(0, lf);
      out_.erase(0, lf + 1);
      return line;
    }
    if (stdout_fd_ < 0) {
      // Once output has ended, unterminated trailing text is returned as the last line.
      if (!out_.empty()) return std::exchange(out_, std::string());
      ADD_FAILURE() << program_ << " closed its standard output before a line came; "
                    << describe_pending();
      return std::nullopt;
    }
    if (Clock::now() >= deadline || !pump(deadline)) {
      if (stdout_fd_ < 0) continue;
      ADD_FAILURE() << "timed out after " << timeout.count() << " ms waiting for a line from "
                    << program_ << "; " << describe_pending();
      lose_step("a read timed out after " + std::to_string(timeout.count()) + " ms");
      return std::nullopt;
    }
  }
}

std::optional<std::string> ChildProcess::read_bytes(std::size_t count, std::chrono::milliseconds timeout) {
  if (!in_step("reading bytes from")) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (out_.size() >= count) {
      std::string bytes = out_.substr(0, count);
      out_.erase(0, count);
      return bytes;
    }
    if (stdout_fd_ < 0) {
      ADD_FAILURE() << program_ << " closed its standard output before " << count
                    << " bytes came; " << describe_pending();
      return std::nullopt;
    }
    if (Clock::now() >= deadline || !pump(deadline)) {
      if (stdout_fd_ < 0) continue;
      ADD_FAILURE() << "timed out after " << timeout.count() << " ms waiting for " << count
                    << " bytes from " << program_ << "; " << describe_pending();
      lose_step("a read timed out after " + std::to_string(timeout.count()) + " ms");
      return std::nullopt;
    }
  }
}

// Returns all buffered output, including bytes left over from earlier reads; after a timeout it
// returns what arrived so far. Either way out_ is left empty.
std::string ChildProcess::read_stdout_to_end(std::chrono::milliseconds timeout) {
  if (!in_step("reading the output of")) return {};
  const auto deadline = Clock::now() + timeout;
  while (stdout_fd_ >= 0) {
    if (Clock::now() >= deadline || !pump(deadline)) {
      if (stdout_fd_ < 0) break;
      ADD_FAILURE() << "timed out after " << timeout.count() << " ms waiting for " << program_
                    << " to close its standard output; " << describe_pending();
      lose_step("a read timed out after " + std::to_string(timeout.count()) + " ms");
      break;
    }
  }
  return std::exchange(out_, std::string());
}

// The timeout applies to the send and to the read separately, so an exchange can take up to twice
// as long; after a timed-out send, the read fails at in_step.
std::optional<std::string> ChildProcess::exchange_frame(std::string_view body,
                                                        std::chrono::milliseconds timeout) {
  send_frame(body, timeout);
  return read_frame(timeout);
}

std::optional<std::string> ChildProcess::exchange_line(std::string_view text,
                                                       std::chrono::milliseconds timeout) {
  send_line(text, timeout);
  return read_line(timeout);
}

// Only growth of out_ during the period counts; output buffered before the call and anything on
// standard error are ignored. The wait ends early if standard output closes.
bool ChildProcess::expect_no_output(std::chrono::milliseconds period) {
  if (!in_step("watching for output from")) return false;
  const auto deadline = Clock::now() + period;
  const std::size_t before = out_.size();
  while (Clock::now() < deadline && stdout_fd_ >= 0) {
    if (!pump(deadline)) break;
    if (out_.size() > before) break;
  }
  if (out_.size() > before) {
    ADD_FAILURE() << "expected no output from " << program_ << " for " << period.count()
                  << " ms; " << describe_pending();
    return false;
  }
  return true;
}

// A status already collected is returned again, so repeated calls are fine.
std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_status_) return exit_status_;
  if (pid_ <= 0) {
    ADD_FAILURE() << program_ << " is not running";
    return std::nullopt;
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      close_fd(stdin_fd_);
      if (WIFEXITED(status)) {
        exit_status_ = WEXITSTATUS(status);
      } else {
        // Death by a signal is encoded as 128 plus the signal number, as shells do: SIGKILL (9)
        // gives 137.
        exit_status_ = 128 + WTERMSIG(status);
        ADD_FAILURE() << program_ << " was ended by signal " << WTERMSIG(status) << "; "
                      << describe_pending();
      }
      // Whatever the child wrote before it ended can still be read.
      drain_stderr_until_closed(Clock::now() + std::chrono::seconds(2));
      return exit_status_;
    }
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "waiting for " << program_ << " failed: " << std::strerror(errno);
      return std::nullopt;
    }
    // On timeout the child is killed and reaped but exit_status_ stays empty, so a later call
    // reports that it is not running.
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "timed out after " << timeout.count() << " ms waiting for " << program_
                    << " to exit (it is killed now); " << describe_pending();
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      return std::nullopt;
    }
    // Keep the pipes moving so the child is never stuck on a full one.
    pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
  }
}

// Reads standard error until it closes or the deadline passes. It then takes only the standard
// output already waiting, using a zero poll timeout, without waiting for more.
void ChildProcess::drain_stderr_until_closed(Clock::time_point deadline) {
  while (stderr_fd_ >= 0 && Clock::now() < deadline) {
    pollfd fd{stderr_fd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    read_available(stderr_fd_, err_);
  }
  // Standard output is kept readable: collect what is already there.
  if (stdout_fd_ >= 0) {
    pollfd fd{stdout_fd_, POLLIN, 0};
    while (stdout_fd_ >= 0 && ::poll(&fd, 1, 0) > 0) {
      if (!read_available(stdout_fd_, out_)) break;
    }
  }
}

// While the child runs, only what is ready now is read; after it exits, standard error is read to
// its end for up to two seconds. err_ is never cleared, so each call returns everything collected
// so far.
std::string ChildProcess::read_stderr() {
  if (stderr_fd_ >= 0) {
    if (pid_ > 0) {
      pollfd fd{stderr_fd_, POLLIN, 0};
      while (stderr_fd_ >= 0 && ::poll(&fd, 1, 0) > 0) {
        if (!read_available(stderr_fd_, err_)) break;
      }
    } else {
      drain_stderr_until_closed(Clock::now() + std::chrono::seconds(2));
    }
  }
  return err_;
}

}  // namespace mcp::testing
