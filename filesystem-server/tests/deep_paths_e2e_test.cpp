// Paths at the edges of what the system takes: notes that lie deeper than
// PATH_MAX bytes stay readable and writable where nothing needs creating, and
// trees deeper than the usual soft limit of open files work with every tool.
// Each case drives the real pelmora.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folder_chain.hpp"
#include "pelmora_session.hpp"
#include "vault_dir.hpp"

namespace pelmora::testing {
namespace {

namespace fs = std::filesystem;
using mcp::testing::TempDir;

/// Writes `content` to the file `name` of the open folder `dir`.
void write_at(int dir, const std::string& name, std::string_view content) {
  UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  ASSERT_TRUE(fd.valid()) << name << ": " << errno;
  ASSERT_EQ(::write(fd.get(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
}

/// The content of the file `name` of the open folder `dir`, or "(missing)".
std::string read_at(int dir, const std::string& name) {
  UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return "(missing)";
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

bool exists_at(int dir, const std::string& name) {
  struct stat st{};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Twenty folders of 230 bytes: a note 4,700 bytes deep, more than PATH_MAX,
// laid out with *at calls as another program (or a move of a folder into a
// longer name) could. What needs no new folder works on it; what would make a
// folder there is refused before anything is made.
class LongPaths : public ::testing::Test {
 protected:
  LongPaths()
      : root_(canonical(vault_)), session_(Framing::Line, vault_.str()), chain_(vault_.path(), long_names()) {}

  /// Twenty names of 230 bytes, each of its own letter.
  static std::vector<std::string> long_names() {
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.emplace_back(230, static_cast<char>('a' + i));
    return names;
  }

  void SetUp() override {
    ASSERT_GE(chain_.deepest(), 0);
    ASSERT_GT(root_.size() + 1 + chain_.path().size(), static_cast<std::size_t>(PATH_MAX));
    write_at(chain_.deepest(), "note.md", "old");
    write_file(vault_ / "source.md", "s");
    session_.initialize();
  }
  void TearDown() override { session_.finish(); }

  std::string call(std::string_view name, std::string_view arguments) {
    return session_.call(1, name, with_path(arguments, chain_.path()));
  }

  TempDir vault_;
  std::string root_;
  Session session_;
  FolderChain chain_;  // the deepest folder holds the note
};

TEST_F(LongPaths, WhatNeedsNoNewFolderWorksWhatWouldMakeOneIsRefused) {
  EXPECT_EQ(call("read_file", R"({"path":"@/note.md"})"), tool_reply(1, "old"));

  struct Case {
    std::string_view tool;
    std::string_view arguments;  // "@" stands for the deepest folder
    std::string_view reply;      // likewise; "Error: ..." for a refusal
  };
  const std::string too_long = "Error: File name too long (os error 36)";
  const Case cases[] = {
      {"write_file", R"({"path":"@/note.md","content":"new"})", "File written successfully: @/note.md"},
      {"write_file", R"({"path":"@/other.md","content":"other"})", "File written successfully: @/other.md"},
      {"create_directory", R"({"path":"@"})", "Directory created: @"},
      {"move_file", R"({"source":"source.md","destination":"@/moved.md"})", "Moved source.md to @/moved.md"},
      // A folder to make below it: refused before it is made.
      {"create_directory", R"({"path":"@/new"})", too_long},
      {"write_file", R"({"path":"@/new/x.md","content":"x"})", too_long},
      {"create_directory", R"({"path":"@/new/er"})", too_long},
      {"move_file", R"({"source":"@/other.md","destination":"@/new/x.md"})", too_long},
  };
  for (const auto& [tool, arguments, reply] : cases) {
    const std::string expected = with_path(reply, chain_.path());
    const bool refused = expected.starts_with("Error: ");
    EXPECT_EQ(call(tool, arguments), tool_reply(1, expected, refused)) << tool << " " << arguments;
  }
  EXPECT_EQ(read_at(chain_.deepest(), "note.md"), "new");
  EXPECT_EQ(read_at(chain_.deepest(), "other.md"), "other");
  EXPECT_EQ(read_at(chain_.deepest(), "moved.md"), "s");
  EXPECT_FALSE(exists_at(chain_.deepest(), "new"));
  EXPECT_FALSE(fs::exists(vault_ / "source.md"));
}

// A note 1,500 folders deep (3,000 bytes, well under PATH_MAX) with the
// server's soft limit of open files at the usual 1,024.
constexpr int kDepth = 1500;
constexpr rlim_t kSoftLimit = 1024;
/// Descriptors a search of the whole tree holds at once, with room to spare.
constexpr rlim_t kSearchNeeds = kDepth + 64;

/// `count` components of `name`, joined by "/".
std::string nested(std::string_view name, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += name;
  }
  return out;
}

class DeepTree : public ::testing::Test {
 protected:
  void SetUp() override {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < kSearchNeeds) {
      GTEST_SKIP() << "the hard limit of open files (" << limit.rlim_max << ") is below the " << kSearchNeeds
                   << " a search of a tree " << kDepth << " folders deep holds";
    }
    // This process removes the tree at the end, one folder open per level.
    if (limit.rlim_cur < kSearchNeeds) {
      limit.rlim_cur = limit.rlim_max;
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    const FolderChain& tree = tree_.emplace(vault_.path(), std::vector<std::string>(kDepth, "d"));
    ASSERT_GE(tree.deepest(), 0);
    deep_ = tree.path();
    write_at(tree.deepest(), "note.md", "deep note");
    write_at(tree.deepest(), "leaving.md", "leaving");
    write_at(tree.deepest(), "gone.md", "gone");
    ASSERT_EQ(::mkdirat(tree.deepest(), "empty", 0777), 0);
  }

  /// pelmora started through the shell after `limits`, the shell's own
  /// commands that lower its limits of open files.
  mcp::testing::ProcessOptions limited(const std::string& limits) const {
    mcp::testing::ProcessOptions options{.program = "/bin/sh"};
    options.args = {"-c", limits + " && exec \"$0\" --line-transport", CORVEL_PROGRAM_PATH};
    options.working_directory = vault_.str();
    return options;
  }

  /// Every tool on the tree through one server started with `limits`, each
  /// with its exact reply, and what each left behind; search_files only when
  /// `search`.
  void check_every_tool(const std::string& limits, bool search) {
    const std::string made = nested("n", kDepth);
    struct Row {
      std::string tool;
      std::string arguments;  // "@" stands for the deep folder
      std::string reply;      // likewise
    };
    std::vector<Row> rows = {
        {"read_file", R"({"path":"@/note.md"})", "deep note"},
        {"write_file", R"({"path":"@/beside.md","content":"beside"})", "File written successfully: @/beside.md"},
        {"move_file", R"({"source":"@/leaving.md","destination":"left.md"})", "Moved @/leaving.md to left.md"},
        {"delete_file", R"({"path":"@/gone.md"})", "Deleted: @/gone.md"},
        {"create_directory", R"({"path":")" + made + R"("})", "Directory created: " + made},
        {"list_files", R"({"path":"@/empty"})", "[]"},
    };
    if (search) {
      rows.push_back({"search_files", R"({"pattern":"note.md"})",
                      "[\n  {\n    \"name\": \"note.md\",\n    \"path\": \"@/note.md\",\n    \"type\": \"file\"\n  }\n]"});
    }
    mcp::testing::FramedSession session(Framing::Line, limited(limits));
    EXPECT_EQ(session.exchange(kInitialize),
              R"({"jsonrpc":"2.0","id":0,"result":)" + std::string(kInitializeResult) + "}");
    for (const Row& row : rows) {
      EXPECT_EQ(session.call(1, row.tool, with_path(row.arguments, deep_)),
                tool_reply(1, with_path(row.reply, deep_)))
          << limits << ": " << row.tool;
    }
    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(mcp::testing::read_file(vault_ / (deep_ + "/beside.md")), "beside");
    EXPECT_EQ(mcp::testing::read_file(vault_ / "left.md"), "leaving");
    EXPECT_FALSE(fs::exists(vault_ / (deep_ + "/gone.md")));
    EXPECT_TRUE(fs::is_directory(vault_ / made));
  }

  TempDir vault_;
  std::optional<FolderChain> tree_;  // made once the limit allows removing it
  std::string deep_;                 // its path
};

TEST_F(DeepTree, EveryToolWorksBelowTheUsualSoftLimit) {
  check_every_tool("ulimit -Sn " + std::to_string(kSoftLimit), /*search=*/true);
}

TEST_F(DeepTree, WalksHoldOneFolderOpenEvenUnderALowHardLimit) {
  // With the hard limit at 1,024 too, a search cannot descend 1,500 levels,
  // but every tool that walks to one place still works at any depth.
  const std::string limit = std::to_string(kSoftLimit);
  check_every_tool("ulimit -Sn " + limit + " && ulimit -Hn " + limit, /*search=*/false);
}

}  // namespace
}  // namespace pelmora::testing
