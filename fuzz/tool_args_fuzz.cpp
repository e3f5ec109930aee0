// Fuzz target: the argument records of the git and search tools, decoded from
// a "tools/call" arguments value as the servers decode them. The input is the
// JSON text of the value; it is decoded as the arguments themselves and, when
// it is an object with an "arguments" member, as whole call params (the
// arguments taken out as the request loops take them). Every decoder must
// answer a record or a failure text, and a record written back, by key and by
// position, must decode to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "corvel/json.hpp"
#include "corvel/utf8.hpp"
#include "fuzz_input.hpp"
#include "git-server/src/tool_args.hpp"
#include "mcp/request_loop.hpp"
#include "search-server/src/tool_args.hpp"

namespace {

using corvel::json::Value;

Value text_or_null(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }
Value list_or_null(const std::optional<std::vector<std::string>>& list) { return list ? Value(*list) : Value(nullptr); }

// Each record's fields in the decoder's field order: the array form is the
// values, the object form the names with their values.
struct Written {
  std::vector<std::string> names;
  std::vector<Value> values;

  [[nodiscard]] Value as_object() const {
    Value object = Value::object();
    for (std::size_t i = 0; i < names.size(); ++i) object[names[i]] = values[i];
    return object;
  }
  [[nodiscard]] Value as_array() const { return Value(values); }
};

Written write(const tandrel::GitAddArgs& a) { return {{"files"}, {Value(a.files)}}; }
Written write(const tandrel::GitCommitArgs& a) { return {{"message"}, {Value(a.message)}}; }
Written write(const tandrel::GitDiffArgs& a) { return {{"staged", "file"}, {Value(a.staged), text_or_null(a.file)}}; }
Written write(const tandrel::GitLogArgs& a) { return {{"limit", "oneline"}, {Value(a.limit), Value(a.oneline)}}; }
Written write(const tandrel::GitBranchArgs& a) {
  return {{"create", "checkout", "list"}, {text_or_null(a.create), text_or_null(a.checkout), Value(a.list)}};
}
Written write(const tandrel::GitPushArgs& a) { return {{"remote", "branch"}, {Value(a.remote), text_or_null(a.branch)}}; }
Written write(const tandrel::GitPullArgs& a) { return {{"remote", "branch"}, {Value(a.remote), text_or_null(a.branch)}}; }
Written write(const tandrel::GitStashArgs& a) {
  return {{"action", "message"}, {Value(a.action), text_or_null(a.message)}};
}
Written write(const lorvex::SearchContentArgs& a) {
  return {{"query", "case_sensitive", "whole_word", "max_results"},
          {Value(a.query), Value(a.case_sensitive), Value(a.whole_word), Value(a.max_results)}};
}
Written write(const lorvex::SearchByTagArgs& a) { return {{"tags", "match_all"}, {Value(a.tags), Value(a.match_all)}}; }
Written write(const lorvex::FindLinksArgs& a) {
  return {{"target", "include_external"}, {text_or_null(a.target), Value(a.include_external)}};
}
Written write(const lorvex::FindOrphanedNotesArgs& a) {
  return {{"include_directories"}, {list_or_null(a.include_directories)}};
}
Written write(const lorvex::ExtractHighlightsArgs& a) { return {{"group_by_file"}, {Value(a.group_by_file)}}; }

template <class R>
void check(std::expected<R, std::string> (*decode)(const Value&), const Value& arguments, bool search_tool) {
  const auto decoded = decode(arguments);
  if (!decoded) {
    const std::string& failure = decoded.error();
    if (failure.empty() || !corvel::is_valid_utf8(failure)) std::abort();
    if (search_tool && !failure.starts_with("Invalid arguments: ")) std::abort();
    return;
  }
  const Written written = write(*decoded);
  for (const Value& again : {written.as_object(), written.as_array()}) {
    const auto reread = decode(again);
    if (!reread) std::abort();
    const Written rewritten = write(*reread);
    if (rewritten.values != written.values) std::abort();
  }
}

void decode_all(const Value& arguments) {
  check(tandrel::decode_add_args, arguments, false);
  check(tandrel::decode_commit_args, arguments, false);
  check(tandrel::decode_diff_args, arguments, false);
  check(tandrel::decode_log_args, arguments, false);
  check(tandrel::decode_branch_args, arguments, false);
  check(tandrel::decode_push_args, arguments, false);
  check(tandrel::decode_pull_args, arguments, false);
  check(tandrel::decode_stash_args, arguments, false);
  check(lorvex::decode_search_content_args, arguments, true);
  check(lorvex::decode_search_by_tag_args, arguments, true);
  check(lorvex::decode_find_links_args, arguments, true);
  check(lorvex::decode_find_orphaned_notes_args, arguments, true);
  check(lorvex::decode_extract_highlights_args, arguments, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = corvel::json::parse(corvel::fuzz::as_text(data, size));
  if (!value) return 0;
  decode_all(*value);
  if (auto parts = mcp::tool_call_parts(*value); parts.arguments) decode_all(*parts.arguments);
  return 0;
}
