/*
 * Routes tool names to the server's methods. handle_tool_call compares the name with each tool
 * name in turn. For tools that take arguments, it decodes them first and calls the tool only on
 * success. Each tool opens the repository itself through open_repo, which first makes sure libgit2
 * has been set up once for the process.
 */
#include <git2.h>

#include <mutex>

#include "git_handle.hpp"
#include "git_error.hpp"
#include "git_server.hpp"

namespace tandrel {

void ensure_libgit2() {
  static std::once_flag once;
  // call_once runs git_libgit2_init a single time even when several threads open repositories at
  // once; every later call returns without doing anything.
  std::call_once(once, [] { git_libgit2_init(); });
}

GitServer::GitServer(std::string vault_path) : vault_path_(std::move(vault_path)) {}

std::expected<RepoPtr, std::string> GitServer::open_repo() const {
  ensure_libgit2();
  git_repository* repo = nullptr;
  // A negative rc means failure, and the text is built from libgit2's last error at once, before
  // another call on this thread can replace it.
  if (int rc = git_repository_open(&repo, vault_path_.c_str()); rc < 0) {
    return std::unexpected("Failed to open git repository: " + git_failure_text(rc));
  }
  return RepoPtr(repo);
}

namespace {

// Decodes the arguments with `decode`, then runs `tool` on the record.
template <class Decode, class Run>
ToolOutcome with_args(const corvel::json::Value& arguments, Decode decode, Run tool) {
  // A decode failure stops here with its text after "Invalid arguments: ", so bad arguments never
  // reach the repository.
  auto args = decode(arguments);
  if (!args) return std::unexpected("Invalid arguments: " + args.error());
  return tool(*args);
}

}  // namespace

ToolOutcome GitServer::handle_tool_call(std::string_view name, corvel::json::Value arguments) {
  // git_status and git_init ignore the arguments entirely, so null, arrays and fields of the wrong
  // kind all reach them unchecked.
  if (name == "git_status") return git_status();
  if (name == "git_add")
    return with_args(arguments, decode_add_args, [this](const auto& a) { return git_add(a); });
  if (name == "git_commit")
    return with_args(arguments, decode_commit_args, [this](const auto& a) { return git_commit(a); });
  if (name == "git_diff")
    return with_args(arguments, decode_diff_args, [this](const auto& a) { return git_diff(a); });
  if (name == "git_log")
    return with_args(arguments, decode_log_args, [this](const auto& a) { return git_log(a); });
  if (name == "git_branch")
    return with_args(arguments, decode_branch_args, [this](const auto& a) { return git_branch(a); });
  if (name == "git_push")
    return with_args(arguments, decode_push_args, [this](const auto& a) { return git_push(a); });
  if (name == "git_pull")
    return with_args(arguments, decode_pull_args, [this](const auto& a) { return git_pull(a); });
  if (name == "git_init") return git_init();
  if (name == "git_stash")
    return with_args(arguments, decode_stash_args, [this](const auto& a) { return git_stash(a); });
  // Names are compared exactly and case-sensitively; any other name, the empty one included, fails
  // here.
  return std::unexpected("Unknown tool: " + std::string(name));
}

}  // namespace tandrel
