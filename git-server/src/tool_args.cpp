/*
 * Builds, once per decoder, a table that maps JSON keys to members of each git tool's argument
 * record, and decodes a call's arguments with it. A field given a default here (remote "origin",
 * action "save", limit 10, staged false, list and oneline true) takes that value when absent,
 * while "message" has none.
 */
#include "tool_args.hpp"

#include "mcp/args.hpp"

namespace tandrel {

using mcp::args::Record;

std::expected<GitAddArgs, std::string> decode_add_args(const corvel::json::Value& v) {
  // The record is a function-local static, built on the first call and reused by each later
  // decode.
  static const auto record = Record<GitAddArgs>("GitAddArgs").text_list("files", &GitAddArgs::files);
  return record.decode(v);
}

std::expected<GitCommitArgs, std::string> decode_commit_args(const corvel::json::Value& v) {
  static const auto record =
      Record<GitCommitArgs>("GitCommitArgs").text("message", &GitCommitArgs::message);
  return record.decode(v);
}

std::expected<GitDiffArgs, std::string> decode_diff_args(const corvel::json::Value& v) {
  static const auto record = Record<GitDiffArgs>("GitDiffArgs")
                                 .flag("staged", &GitDiffArgs::staged, false)
                                 .optional_text("file", &GitDiffArgs::file);
  return record.decode(v);
}

std::expected<GitLogArgs, std::string> decode_log_args(const corvel::json::Value& v) {
  // These defaults repeat the member initializers of GitLogArgs.
  static const auto record = Record<GitLogArgs>("GitLogArgs")
                                 .count("limit", &GitLogArgs::limit, 10)
                                 .flag("oneline", &GitLogArgs::oneline, true);
  return record.decode(v);
}

std::expected<GitBranchArgs, std::string> decode_branch_args(const corvel::json::Value& v) {
  static const auto record = Record<GitBranchArgs>("GitBranchArgs")
                                 .optional_text("create", &GitBranchArgs::create)
                                 .optional_text("checkout", &GitBranchArgs::checkout)
                                 .flag("list", &GitBranchArgs::list, true);
  return record.decode(v);
}

std::expected<GitPushArgs, std::string> decode_push_args(const corvel::json::Value& v) {
  // Push and pull take the same two fields, both with remote defaulting to "origin".
  static const auto record = Record<GitPushArgs>("GitPushArgs")
                                 .text("remote", &GitPushArgs::remote, "origin")
                                 .optional_text("branch", &GitPushArgs::branch);
  return record.decode(v);
}

std::expected<GitPullArgs, std::string> decode_pull_args(const corvel::json::Value& v) {
  static const auto record = Record<GitPullArgs>("GitPullArgs")
                                 .text("remote", &GitPullArgs::remote, "origin")
                                 .optional_text("branch", &GitPullArgs::branch);
  return record.decode(v);
}

std::expected<GitStashArgs, std::string> decode_stash_args(const corvel::json::Value& v) {
  // With no action given, the action is "save".
  static const auto record = Record<GitStashArgs>("GitStashArgs")
                                 .text("action", &GitStashArgs::action, "save")
                                 .optional_text("message", &GitStashArgs::message);
  return record.decode(v);
}

}  // namespace tandrel
