#pragma once
// The argument records of the eight git tools that take arguments, and their
// decoders (by key from an object, by position from an array). A decoder's
// failure is the plain reader message, e.g. "missing field `message`".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "corvel/json.hpp"

namespace tandrel {

struct GitAddArgs {
  std::vector<std::string> files;
};

struct GitCommitArgs {
  std::string message;
};

struct GitDiffArgs {
  bool staged = false;
  std::optional<std::string> file;
};

struct GitLogArgs {
  std::uint64_t limit = 10;
  bool oneline = true;
};

struct GitBranchArgs {
  std::optional<std::string> create;
  std::optional<std::string> checkout;
  bool list = true;
};

struct GitPushArgs {
  std::string remote = "origin";
  std::optional<std::string> branch;
};

struct GitPullArgs {
  std::string remote = "origin";
  std::optional<std::string> branch;
};

struct GitStashArgs {
  std::string action = "save";
  std::optional<std::string> message;
};

[[nodiscard]] std::expected<GitAddArgs, std::string> decode_add_args(const corvel::json::Value& v);
[[nodiscard]] std::expected<GitCommitArgs, std::string> decode_commit_args(const corvel::json::Value& v);
[[nodiscard]] std::expected<GitDiffArgs, std::string> decode_diff_args(const corvel::json::Value& v);
[[nodiscard]] std::expected<GitLogArgs, std::string> decode_log_args(const corvel::json::Value& v);
[[nodiscard]] std::expected<GitBranchArgs, std::string> decode_branch_args(const corvel::json::Value& v);
[[nodiscard]] std::expected<GitPushArgs, std::string> decode_push_args(const corvel::json::Value& v);
[[nodiscard]] std::expected<GitPullArgs, std::string> decode_pull_args(const corvel::json::Value& v);
[[nodiscard]] std::expected<GitStashArgs, std::string> decode_stash_args(const corvel::json::Value& v);

}  // namespace tandrel
