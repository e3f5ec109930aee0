// git_push, git_pull, git_init and git_stash.
//
// This server transfers and stashes nothing: push, pull and stash go through
// every check of the real operation (arguments, repository, branch, remote,
// signature, action) and then fail with a plain sentence saying so, rather
// than answering as if the work had been done.

#include <fcntl.h>
#include <git2.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "git_handle.hpp"
#include "git_error.hpp"
#include "git_server.hpp"
#include "utf8.hpp"

namespace tandrel {
namespace {

using corvel::json::Value;

// The default ".gitignore" that git_init writes into a vault that has none.
constexpr std::string_view kGitignoreTemplate =
    "# System files\n"
    ".DS_Store\n"
    "Thumbs.db\n"
    "\n"
    "# norvane config\n"
    ".norvane/\n"
    "\n"
    "# Temporary files\n"
    "*.tmp\n"
    "*.swp\n"
    "*~\n";

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

enum class GitignoreWrite { Written, Kept };

// Creates "{vault}/.gitignore" with the template. An existing entry of that
// name (a file, a directory or a symbolic link, dangling or not) is left
// untouched: the file is created exclusively and never through a link.
std::expected<GitignoreWrite, std::string> write_gitignore(const std::string& vault) {
  std::string path = vault;
  if (!path.empty() && path.back() != '/') path += '/';
  path += ".gitignore";
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return GitignoreWrite::Kept;
    return std::unexpected(os_error_text(errno));
  }
  std::string_view rest = kGitignoreTemplate;
  int failure = 0;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : EIO;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure != 0) {
    // The file is ours and incomplete: remove it so a later init writes it whole.
    ::unlink(path.c_str());
    return std::unexpected(os_error_text(failure));
  }
  return GitignoreWrite::Written;
}

// True when the repository's configuration defines remote `name` (a "url" or
// "pushurl" entry), read without git_remote_lookup: libgit2 1.5's lookup of an
// existing remote scans the configuration for url rewrites with regular
// expressions whose failed matches it never frees (about 20 KiB per entry, on
// every call). Existence is all this server needs of the remote.
bool remote_configured(git_repository* repo, const std::string& name) {
  int valid = 0;
  if (git_remote_name_is_valid(&valid, name.c_str()) < 0 || !valid) return false;
  git_config* raw_config = nullptr;
  if (git_repository_config_snapshot(&raw_config, repo) < 0) return false;
  GitPtr<git_config, git_config_free> config(raw_config);
  for (const char* key : {".url", ".pushurl"}) {
    const std::string full = "remote." + name + key;
    git_config_entry* raw_entry = nullptr;
    if (git_config_get_entry(&raw_entry, config.get(), full.c_str()) == 0) {
      git_config_entry_free(raw_entry);
      return true;
    }
  }
  return false;
}

}  // namespace

ToolOutcome GitServer::git_push(const GitPushArgs& args) {
  auto repo = open_repo();
  if (!repo) return std::unexpected(repo.error());

  std::string branch;
  if (args.branch) {
    branch = *args.branch;
  } else {
    git_reference* raw_head = nullptr;
    if (git_repository_head(&raw_head, repo->get()) < 0) {
      return std::unexpected(std::string("Failed to get current branch"));
    }
    RefPtr head(raw_head);
    const char* name = git_reference_shorthand(head.get());
    if (name == nullptr || !is_valid_utf8(name)) {
      return std::unexpected(std::string("Failed to get current branch"));
    }
    branch = name;
  }

  if (has_nul(args.remote)) {
    return std::unexpected("Failed to find remote " + args.remote + ": " + kNulByteText);
  }
  if (!remote_configured(repo->get(), args.remote)) {
    // Missing or invalid: libgit2's own lookup gives the failure (and
    // allocates nothing it keeps on that path).
    git_remote* raw_remote = nullptr;
    if (int rc = git_remote_lookup(&raw_remote, repo->get(), args.remote.c_str()); rc < 0) {
      return std::unexpected("Failed to find remote " + args.remote + ": " + git_failure_text(rc));
    }
    RemotePtr remote(raw_remote);
  }

  return std::unexpected("git_push is not supported by this server: nothing was pushed to " +
                         args.remote + "/" + branch);
}

ToolOutcome GitServer::git_pull(const GitPullArgs& args) {
  auto repo = open_repo();
  if (!repo) return std::unexpected(repo.error());
  std::string source = args.remote;
  if (args.branch) source += "/" + *args.branch;
  return std::unexpected("git_pull is not supported by this server: nothing was fetched or merged from " +
                         source);
}

ToolOutcome GitServer::git_init() {
  ensure_libgit2();
  git_repository_init_options options;
  git_repository_init_options_init(&options, GIT_REPOSITORY_INIT_OPTIONS_VERSION);
  options.flags = GIT_REPOSITORY_INIT_MKDIR | GIT_REPOSITORY_INIT_MKPATH |
                  GIT_REPOSITORY_INIT_EXTERNAL_TEMPLATE;
  options.mode = 0;
  git_repository* raw_repo = nullptr;
  if (int rc = git_repository_init_ext(&raw_repo, vault_path_.c_str(), &options); rc < 0) {
    return std::unexpected("Failed to initialize repository: " + git_failure_text(rc));
  }
  git_repository_free(raw_repo);  // no handle is held while the file is written

  auto written = write_gitignore(vault_path_);
  if (!written) return std::unexpected("Failed to write .gitignore: " + written.error());
  if (*written == GitignoreWrite::Kept) {
    return Value("Initialized git repository; the existing .gitignore was left unchanged");
  }
  return Value("Initialized git repository with default .gitignore");
}

ToolOutcome GitServer::git_stash(const GitStashArgs& args) {
  auto repo = open_repo();
  if (!repo) return std::unexpected(repo.error());

  git_signature* raw_sig = nullptr;
  if (int rc = git_signature_default(&raw_sig, repo->get()); rc < 0) {
    return std::unexpected("Failed to get signature: " + git_failure_text(rc));
  }
  SignaturePtr signature(raw_sig);

  if (args.action == "save") {
    return std::unexpected(std::string(
        "git_stash is not supported by this server: nothing was stashed"));
  }
  if (args.action == "pop") {
    return std::unexpected(std::string(
        "git_stash is not supported by this server: no stashed changes were applied"));
  }
  if (args.action == "list") {
    return std::unexpected(std::string(
        "git_stash is not supported by this server: stashes were not read"));
  }
  return std::unexpected("Unknown stash action: " + args.action);
}

}  // namespace tandrel
