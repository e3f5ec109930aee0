#pragma once
// The git server: one object for the life of the process, holding only the
// vault path. Every tool call opens the repository afresh (git_init creates
// it) and releases every libgit2 object before it returns.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "git_handle.hpp"
#include "corvel/json.hpp"
#include "mcp/request_loop.hpp"
#include "mcp/tool.hpp"
#include "tool_args.hpp"

namespace tandrel {

/// A tool's answer: a JSON value, or a failure text (no code, no prefix).
using ToolOutcome = std::expected<corvel::json::Value, std::string>;

/// One entry of the tool catalogue, in the descriptor form all servers share.
using mcp::Tool;

class GitServer {
 public:
  explicit GitServer(std::string vault_path);

  [[nodiscard]] const std::string& vault_path() const { return vault_path_; }

  /// The lenient Content-Length request loop over standard input and output:
  /// success when standard input ends, or the first input or output failure.
  [[nodiscard]] mcp::RunOutcome run();

  /// The ten tool descriptors in catalogue order, built afresh on every call.
  [[nodiscard]] static std::vector<Tool> get_tools();

  /// Runs the named tool: unknown names fail with "Unknown tool: {name}",
  /// arguments that do not decode with "Invalid arguments: {e}" (before any
  /// repository is opened).
  [[nodiscard]] ToolOutcome handle_tool_call(std::string_view name, corvel::json::Value arguments);

  [[nodiscard]] ToolOutcome git_status();
  [[nodiscard]] ToolOutcome git_add(const GitAddArgs& args);
  [[nodiscard]] ToolOutcome git_commit(const GitCommitArgs& args);
  [[nodiscard]] ToolOutcome git_diff(const GitDiffArgs& args);
  [[nodiscard]] ToolOutcome git_log(const GitLogArgs& args);
  [[nodiscard]] ToolOutcome git_branch(const GitBranchArgs& args);
  [[nodiscard]] ToolOutcome git_push(const GitPushArgs& args);
  [[nodiscard]] ToolOutcome git_pull(const GitPullArgs& args);
  [[nodiscard]] ToolOutcome git_init();
  [[nodiscard]] ToolOutcome git_stash(const GitStashArgs& args);

 private:
  /// Opens the repository at exactly the vault path (no search upwards), or
  /// fails with "Failed to open git repository: {e}". The handle frees the
  /// repository when the tool is done with it.
  [[nodiscard]] std::expected<RepoPtr, std::string> open_repo() const;

  std::string vault_path_;
};

}  // namespace tandrel
