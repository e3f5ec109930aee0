#pragma once
// Test surroundings for the git tools: a private HOME whose git configuration
// names a test user (and "main" as the first branch), so that neither
// libgit2 in this process, nor the server program, nor git's command line
// reads the machine's own configuration.

#include <filesystem>
#include <string>
#include <string_view>

namespace tandrel::testing {

/// Sets HOME, XDG_CONFIG_HOME and GIT_CONFIG_NOSYSTEM for this process (and
/// so for every child), points libgit2's configuration search paths at the
/// private home, and returns that home. Idempotent.
const std::filesystem::path& test_home();

/// An empty home: no user name or e-mail address anywhere.
const std::filesystem::path& empty_home();

/// While alive, libgit2 in this process sees no global configuration.
class NoIdentity {
 public:
  NoIdentity();
  ~NoIdentity();
  NoIdentity(const NoIdentity&) = delete;
  NoIdentity& operator=(const NoIdentity&) = delete;
};

/// Runs git's command line in `dir` with `args` (shell words, already quoted
/// where needed) and returns its standard output; fails the test on a
/// non-zero exit.
std::string git(const std::filesystem::path& dir, std::string_view args);

/// Like git(), but any exit status is accepted.
std::string git_unchecked(const std::filesystem::path& dir, std::string_view args);

/// Like git(), but returns standard output with one trailing line feed removed.
std::string git_line(const std::filesystem::path& dir, std::string_view args);

}  // namespace tandrel::testing
