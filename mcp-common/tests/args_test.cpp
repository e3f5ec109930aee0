/*
 * Checks that mcp::args::Record decodes JSON into plain structs from chained field descriptions.
 * Objects are read by member name and arrays by position, and defaults fill in absent fields.
 * Failure texts are compared word for word. Each record is built once in a function-local static
 * and shared by the tests.
 */
#include "mcp/args.hpp"

#include <gtest/gtest.h>

namespace {

using corvel::json::Value;

struct LogArgs {
  std::uint64_t limit = 0;
  bool oneline = false;
};
struct DiffArgs {
  bool staged = false;
  std::optional<std::string> file;
};
struct CommitArgs {
  std::string message;
};
struct AddArgs {
  std::vector<std::string> files;
};
struct PushArgs {
  std::string remote;
  std::optional<std::string> branch;
};
struct LinksArgs {
  std::optional<std::string> target;
  bool include_external = false;
};
struct OrphanArgs {
  std::optional<std::vector<std::string>> include_directories;
  std::optional<std::uint64_t> cap;
};

// limit defaults to 10 and oneline to true when the field is absent.
const auto& log_record() {
  static const auto r = mcp::args::Record<LogArgs>("GitLogArgs")
                            .count("limit", &LogArgs::limit, 10)
                            .flag("oneline", &LogArgs::oneline, true);
  return r;
}
const auto& diff_record() {
  static const auto r = mcp::args::Record<DiffArgs>("GitDiffArgs")
                            .flag("staged", &DiffArgs::staged, false)
                            .optional_text("file", &DiffArgs::file);
  return r;
}
const auto& commit_record() {
  static const auto r =
      mcp::args::Record<CommitArgs>("GitCommitArgs").text("message", &CommitArgs::message);
  return r;
}
const auto& add_record() {
  static const auto r = mcp::args::Record<AddArgs>("GitAddArgs").text_list("files", &AddArgs::files);
  return r;
}
const auto& push_record() {
  static const auto r = mcp::args::Record<PushArgs>("GitPushArgs")
                            .text("remote", &PushArgs::remote, "origin")
                            .optional_text("branch", &PushArgs::branch);
  return r;
}

Value parse(std::string_view text) { return Value::parse(text); }

// A case that decodes when it should fail comes back as "<decoded>", which then shows as a
// mismatch against the expected text.
template <class R>
std::string failure(const mcp::args::Record<R>& record, std::string_view text) {
  auto decoded = record.decode(parse(text));
  if (decoded) return "<decoded>";
  return decoded.error();
}

TEST(ArgsTest, DecodesObjectsWithDefaults) {
  auto log = log_record().decode(parse("{}"));
  ASSERT_TRUE(log);
  EXPECT_EQ(log->limit, 10u);
  EXPECT_TRUE(log->oneline);

  // 18446744073709551615 is the largest 64-bit unsigned value and decodes exactly; the unknown
  // member "x" is ignored.
  auto log2 = log_record().decode(parse(R"({"limit": 18446744073709551615, "oneline": false, "x": null})"));
  ASSERT_TRUE(log2);
  EXPECT_EQ(log2->limit, 18446744073709551615ull);
  EXPECT_FALSE(log2->oneline);

  auto diff = diff_record().decode(parse(R"({"file": null})"));
  ASSERT_TRUE(diff);
  EXPECT_FALSE(diff->staged);
  EXPECT_FALSE(diff->file);

  auto push = push_record().decode(parse("{}"));
  ASSERT_TRUE(push);
  EXPECT_EQ(push->remote, "origin");
  EXPECT_FALSE(push->branch);

  auto add = add_record().decode(parse(R"({"files": []})"));
  ASSERT_TRUE(add);
  EXPECT_TRUE(add->files.empty());

  // Text is kept byte for byte, spaces and newline included, and the extra member is ignored.
  auto commit = commit_record().decode(parse(R"({"message": " m\n", "extra": 1})"));
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->message, " m\n");
}

TEST(ArgsTest, DecodesArraysByPosition) {
  // An array shorter than the field list takes defaults for the missing trailing fields: "[5]"
  // sets limit and leaves oneline true.
  auto log = log_record().decode(parse("[5]"));
  ASSERT_TRUE(log);
  EXPECT_EQ(log->limit, 5u);
  EXPECT_TRUE(log->oneline);

  auto diff = diff_record().decode(parse("[true, null]"));
  ASSERT_TRUE(diff);
  EXPECT_TRUE(diff->staged);
  EXPECT_FALSE(diff->file);

  auto commit = commit_record().decode(parse(R"(["hello"])"));
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->message, "hello");
}

TEST(ArgsTest, FailureTexts) {
  struct Case {
    std::string got;
    std::string want;
  };
  // A count refuses negative, fractional, quoted and null values with texts that quote the
  // offending value; an array longer or shorter than the fields allow fails by its length.
  const Case cases[] = {
      {failure(log_record(), "[5, false, 1]"), "invalid length 3, expected fewer elements in array"},
      {failure(log_record(), R"([-1, false, 1])"), "invalid value: integer `-1`, expected usize"},
      {failure(log_record(), R"({"limit": -1})"), "invalid value: integer `-1`, expected usize"},
      {failure(log_record(), R"({"limit": 2.5})"), "invalid type: floating point `2.5`, expected usize"},
      {failure(log_record(), R"({"limit": "5"})"), "invalid type: string \"5\", expected usize"},
      {failure(log_record(), R"({"limit": null})"), "invalid type: null, expected usize"},
      {failure(commit_record(), "{}"), "missing field `message`"},
      {failure(commit_record(), R"({"message": 7})"), "invalid type: integer `7`, expected a string"},
      {failure(commit_record(), "[]"), "invalid length 0, expected struct GitCommitArgs with 1 element"},
      {failure(add_record(), R"({"files": "a"})"), "invalid type: string \"a\", expected a sequence"},
      {failure(add_record(), R"({"files": ["a", 1]})"), "invalid type: integer `1`, expected a string"},
      {failure(add_record(), "null"), "invalid type: null, expected struct GitAddArgs"},
      {failure(add_record(), "true"), "invalid type: boolean `true`, expected struct GitAddArgs"},
      {failure(diff_record(), R"({"staged": null})"), "invalid type: null, expected a boolean"},
      {failure(diff_record(), "[true]"), "invalid length 1, expected struct GitDiffArgs with 2 elements"},
      // The member whose key sorts first is reported.
      {failure(diff_record(), R"({"staged": 1, "file": 2})"), "invalid type: integer `2`, expected a string"},
      {failure(push_record(), R"({"remote": null})"), "invalid type: null, expected a string"},
      {failure(push_record(), "[]"), "invalid length 1, expected struct GitPushArgs with 2 elements"},
      {failure(push_record(), R"("x")"), "invalid type: string \"x\", expected struct GitPushArgs"},
      {failure(push_record(), "{\"remote\": {}}"), "invalid type: map, expected a string"},
      {failure(push_record(), "{\"remote\": [1]}"), "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ArgsTest, OptionalFieldsDefaultedInArrays) {
  // The third argument true lets an array leave out an optional field: "[]" decodes with no target
  // and include_external at its default, true.
  static const auto links = mcp::args::Record<LinksArgs>("FindLinksArgs")
                                .optional_text("target", &LinksArgs::target, true)
                                .flag("include_external", &LinksArgs::include_external, true);
  auto empty = links.decode(parse("[]"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->target);
  EXPECT_TRUE(empty->include_external);

  static const auto orphans =
      mcp::args::Record<OrphanArgs>("FindOrphanedNotesArgs")
          .optional_text_list("include_directories", &OrphanArgs::include_directories, true)
          .optional_count("cap", &OrphanArgs::cap, true);
  // A null optional list and an absent optional count both decode to nullopt.
  auto none = orphans.decode(parse(R"({"include_directories": null})"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->include_directories);
  EXPECT_FALSE(none->cap);
  auto some = orphans.decode(parse(R"([["a", "b"], 3])"));
  ASSERT_TRUE(some);
  ASSERT_TRUE(some->include_directories);
  EXPECT_EQ(*some->include_directories, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(some->cap, 3u);
  // A count refuses a floating-point number even when its value is whole.
  EXPECT_EQ(orphans.decode(parse(R"({"cap": 1.0})")).error(),
            "invalid type: floating point `1.0`, expected usize");
}

}  // namespace
