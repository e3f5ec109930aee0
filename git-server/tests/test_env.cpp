/*
 * Builds, once per process, a private git home whose configuration names a test user and sets main
 * as the first branch, plus an empty home and an empty folder for the other configuration levels.
 * It then points this process's environment and libgit2's search paths at them. The helpers git,
 * git_unchecked and git_line run git's command line through a shell in a given folder, after
 * making sure the home is set up. NoIdentity swaps libgit2's global search path to the empty home
 * for as long as it lives.
 */
#include "test_env.hpp"

#include <git2.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "git_handle.hpp"

namespace tandrel::testing {
namespace {

std::filesystem::path make_dir(const char* name) {
  // mkdtemp fills in the six X characters in place, which is why the pattern is passed as a
  // writable buffer; no test can run without the folder, so a failure aborts.
  std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

struct Homes {
  std::filesystem::path home = make_dir("tandrel-home");
  std::filesystem::path empty = make_dir("tandrel-empty-home");
  std::filesystem::path nothing = make_dir("tandrel-no-config");

  Homes() {
    std::ofstream(home / ".gitconfig") << "[user]\n\tname = Test User\n\temail = test@example.com\n"
                                          "[init]\n\tdefaultBranch = main\n";
    std::filesystem::create_directories(home / ".config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    unsetenv("GIT_CONFIG_GLOBAL");
    unsetenv("GIT_DIR");
    unsetenv("GIT_WORK_TREE");
    unsetenv("MCP_DEBUG");
    ensure_libgit2();
    // The system, programdata and XDG levels all point at an empty folder, so libgit2 in this
    // process reads none of the machine's own configuration.
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, nothing.c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_PROGRAMDATA, nothing.c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, nothing.c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, home.c_str());
  }
  ~Homes() {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    std::filesystem::remove_all(empty, ec);
    std::filesystem::remove_all(nothing, ec);
  }
};

Homes& homes() {
  // Built on the first call from any helper, and removed when the program exits.
  static Homes h;
  return h;
}

}  // namespace

const std::filesystem::path& test_home() { return homes().home; }
const std::filesystem::path& empty_home() { return homes().empty; }

NoIdentity::NoIdentity() {
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, homes().empty.c_str());
}
NoIdentity::~NoIdentity() {
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, homes().home.c_str());
}

namespace {

std::string run_git(const std::filesystem::path& dir, std::string_view args, bool checked) {
  // Called first so that git's command line reads the private home even before any fixture's SetUp
  // has run.
  test_home();
  // Only dir is quoted; args reach the shell as they are, and git's standard error is discarded.
  const std::string command = "git -C '" + dir.string() + "' " + std::string(args) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (checked && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    ADD_FAILURE() << command << " failed";
  }
  return out;
}

}  // namespace

std::string git(const std::filesystem::path& dir, std::string_view args) {
  return run_git(dir, args, true);
}

std::string git_unchecked(const std::filesystem::path& dir, std::string_view args) {
  return run_git(dir, args, false);
}

std::string git_line(const std::filesystem::path& dir, std::string_view args) {
  std::string out = git(dir, args);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace tandrel::testing
