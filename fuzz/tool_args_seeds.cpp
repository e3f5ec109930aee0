// Seeds of the tool arguments target: the argument values the servers' tests
// send (by key and by position), values of the wrong kind, missing and extra
// fields, numbers at and past the ends of their range, whole call params, and
// strings with escapes or bytes that are not UTF-8 (text a client may send but
// no writer of ours makes).

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "corvel/json.hpp"
#include "seeds.hpp"

namespace {

using corvel::json::Value;

void make(corvel::fuzz::SeedSink& sink) {
  constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();
  const std::vector<std::pair<std::string, Value>> values = {
      // As the tools' tests send them.
      {"empty_object", Value::object()},
      {"empty_array", Value::array()},
      {"null", nullptr},
      {"add_files", Value{{"files", {"note.md", "."}}}},
      {"add_by_position", Value::array({Value::array({".", "a.md"})})},
      {"commit_message", Value{{"message", "Add note"}}},
      {"commit_by_position", Value::array({"second"})},
      {"diff_file", Value{{"staged", true}, {"file", "a.md"}}},
      {"log_limit", Value{{"limit", 5}, {"oneline", false}}},
      {"branch_create_checkout", Value{{"create", "topic"}, {"checkout", "main"}, {"list", false}}},
      {"push_remote_branch", Value{{"remote", "origin"}, {"branch", "main"}}},
      {"stash_action", Value{{"action", "save"}, {"message", ""}}},
      {"search_content", Value{{"query", "alpha AND beta"}, {"case_sensitive", true}, {"whole_word", true}, {"max_results", 1}}},
      {"search_by_position", Value::array({"cat", false, true, 3})},
      {"search_by_tag", Value{{"tags", {"in-code", "external"}}, {"match_all", true}}},
      {"find_links", Value{{"target", "the plan"}, {"include_external", false}}},
      {"find_orphaned", Value{{"include_directories", {"projects"}}}},
      {"highlights", Value{{"group_by_file", false}}},
      // Wrong kinds, missing and extra fields, too long an array.
      {"wrong_kinds", Value{{"files", "a.md"}, {"limit", "5"}, {"tags", {1}}, {"message", nullptr}, {"staged", 0}}},
      {"missing_required", Value{{"case_sensitive", true}, {"unknown", Value::object()}}},
      {"long_array", Value::array({"q", true, false, 1, "extra"})},
      {"scalar", "x"},
      // Numbers at and past the ends of a count.
      {"count_max", Value{{"limit", kMaxCount}, {"max_results", kMaxCount}}},
      {"count_negative", Value{{"limit", std::numeric_limits<std::int64_t>::min()}, {"max_results", -1}}},
      {"count_fraction", Value{{"limit", 10.0}, {"max_results", 1e300}}},
      {"count_zero", Value{{"query", "plan"}, {"max_results", 0}}},
      // Whole call params, as the request loops take the arguments out of them.
      {"params", Value{{"name", "git_log"}, {"arguments", Value{{"limit", 3}}}}},
      {"params_null_arguments", Value{{"name", "find_links"}, {"arguments", nullptr}}},
  };
  for (const auto& [name, value] : values) sink.add(name + ".json", corvel::json::write_compact(value));

  // Escapes (a NUL, a surrogate pair, a lone surrogate) and bytes that are not UTF-8.
  sink.add("escaped.json", R"({"message":"a\u0000b","query":"\ud83d\ude00 \"x\"","file":"tab\there"})");
  sink.add("lone_surrogate.json", R"({"message":"\ud800"})");
  sink.add("not_utf8.json", std::string("{\"message\":\"caf\xe9\",\"query\":\"\xff\xfe\"}"));
  sink.add("deep.json", std::string(64, '[') + "\"x\"" + std::string(64, ']'));
}

const corvel::fuzz::SeedRegistration kSeeds("tool_args", make);

}  // namespace
