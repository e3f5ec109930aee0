// The vault gate: every path argument of a tool resolves inside the vault or
// is refused, including through "..", absolute paths and symbolic links.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "filesystem.hpp"
#include "mcp/testing/files.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using mcp::testing::make_dirs;
using mcp::testing::make_symlink;
using mcp::testing::write_file;

constexpr const char* kRefused = "Path is outside vault directory";
constexpr const char* kNoSuchFile = "No such file or directory (os error 2)";

/// temp/notes is the vault; temp/notes-old and temp/outside lie beside it.
class Confinement : public ::testing::Test {
 protected:
  Confinement()
      : base_(fs::canonical(temp_.path()).string()),
        vault_(base_ + "/notes"),
        handler_(vault_) {
    write_file(vault_ + "/a.md", "a");
    write_file(vault_ + "/dir/b.md", "b");
    write_file(base_ + "/notes-old/x.md", "x");
    write_file(base_ + "/outside/o.md", "o");
    make_symlink("dir/b.md", vault_ + "/link_in");
    make_symlink(base_ + "/outside/o.md", vault_ + "/link_out");
    make_symlink("missing_target", vault_ + "/dangling");
    make_symlink(base_ + "/outside", vault_ + "/linkdir_out");
    make_symlink("dir", vault_ + "/linkdir_in");
    make_symlink(vault_, vault_ + "/link_root");
  }

  mcp::testing::TempDir temp_;
  std::string base_;
  std::string vault_;
  FileSystemHandler handler_;
};

struct Expect {
  std::string argument;
  std::optional<std::string> path;  // the resolved path, or
  const char* error;                // the message
};

void check(const Expect& e, const std::expected<std::string, std::string>& got) {
  if (e.path) {
    ASSERT_TRUE(got.has_value()) << "argument '" << e.argument << "': " << got.error();
    EXPECT_EQ(*got, *e.path) << "argument '" << e.argument << "'";
  } else {
    ASSERT_FALSE(got.has_value()) << "argument '" << e.argument << "' gave " << *got;
    EXPECT_EQ(got.error(), e.error) << "argument '" << e.argument << "'";
  }
}

TEST_F(Confinement, EnsureInVault) {
  const std::string v = vault_;
  const Expect cases[] = {
      {"", v, nullptr},
      {".", v, nullptr},
      {"./", v, nullptr},
      {"a.md", v + "/a.md", nullptr},
      {"./dir//b.md", v + "/dir/b.md", nullptr},
      {"new.md", v + "/new.md", nullptr},
      {"a//b/./c", v + "/a/b/c", nullptr},
      // Parent components.
      {"..", std::nullopt, kRefused},
      {"../x", std::nullopt, kRefused},
      {"a/../../x", std::nullopt, kRefused},
      {"dir/../../x", std::nullopt, kRefused},
      {"dir/../a.md", v + "/a.md", nullptr},
      {"missing/../b.md", v + "/b.md", nullptr},
      {"dir/../new.md", v + "/new.md", nullptr},
      {"dir/../..", std::nullopt, kRefused},
      // A sibling folder whose name starts with the vault's name.
      {"../notes-old/x.md", std::nullopt, kRefused},
      {"../notes-old/new.md", std::nullopt, kRefused},
      // Absolute paths: existing ones judged where they lie, new ones placed in the vault.
      {"/", std::nullopt, kRefused},
      {v + "/a.md", v + "/a.md", nullptr},
      {v + "/dir/../a.md", v + "/a.md", nullptr},
      {base_ + "/outside/o.md", std::nullopt, kRefused},
      {base_ + "/notes-old/x.md", std::nullopt, kRefused},
      {"/nonexistent-corvel-dir/new.md", v + "/nonexistent-corvel-dir/new.md", nullptr},
  };
  for (const Expect& e : cases) check(e, handler_.ensure_in_vault(e.argument));
}

TEST_F(Confinement, SymbolicLinks) {
  const std::string v = vault_;
  const Expect cases[] = {
      {"link_in", v + "/dir/b.md", nullptr},
      {"link_out", std::nullopt, kRefused},
      {"dangling", std::nullopt, kNoSuchFile},
      {"linkdir_in/b.md", v + "/dir/b.md", nullptr},
      {"linkdir_in/new.md", v + "/linkdir_in/new.md", nullptr},
      {"linkdir_out/o.md", std::nullopt, kRefused},
      {"linkdir_out/new.md", std::nullopt, kRefused},
      {"linkdir_out/deeper/new.md", std::nullopt, kRefused},
      {"link_root", v, nullptr},
  };
  for (const Expect& e : cases) check(e, handler_.ensure_in_vault(e.argument));
}

TEST_F(Confinement, EntriesActedOnThemselves) {
  const std::string v = vault_;
  const Expect cases[] = {
      // Links are named themselves, never their targets.
      {"link_in", v + "/link_in", nullptr},
      {"link_out", v + "/link_out", nullptr},
      {"dangling", v + "/dangling", nullptr},
      {"link_root", v + "/link_root", nullptr},
      {"linkdir_in/b.md", v + "/dir/b.md", nullptr},
      {"a.md", v + "/a.md", nullptr},
      {"new/file.md", v + "/new/file.md", nullptr},
      // The folder holding the entry is confined.
      {"linkdir_out/o.md", std::nullopt, kRefused},
      {"../notes-old/x.md", std::nullopt, kRefused},
      {base_ + "/outside/o.md", std::nullopt, kRefused},
      // The vault root itself.
      {"", std::nullopt, kRefused},
      {".", std::nullopt, kRefused},
      {"./", std::nullopt, kRefused},
      {"dir/..", std::nullopt, kRefused},
      {"missing/..", std::nullopt, kRefused},
      {v, std::nullopt, kRefused},
      {"../notes", std::nullopt, kRefused},
  };
  for (const Expect& e : cases) check(e, handler_.ensure_entry_in_vault(e.argument));
}

TEST_F(Confinement, NulBytesAreKept) {
  using namespace std::string_literals;
  const std::string v = vault_;
  // A NUL byte is never cut away: the path is new (the system has no such
  // name), and only the file-system calls that follow refuse it.
  const Expect cases[] = {
      {"a.md\0.bak"s, v + "/a.md\0.bak"s, nullptr},
      {"dir\0/b.md"s, v + "/dir\0/b.md"s, nullptr},
      {"..\0"s, v + "/..\0"s, nullptr},
      {"x\0/../.."s, std::nullopt, kRefused},
      {"linkdir_out/x\0"s, std::nullopt, kRefused},
  };
  for (const Expect& e : cases) check(e, handler_.ensure_in_vault(e.argument));
  check({"a.md\0.bak"s, v + "/a.md\0.bak"s, nullptr}, handler_.ensure_entry_in_vault("a.md\0.bak"s));
}

TEST(ConfinementRoot, RelativeRootAndRemovedRoot) {
  mcp::testing::TempDir temp;
  const std::string root = fs::canonical(temp.path()).string() + "/gone";
  make_dirs(root);
  FileSystemHandler handler(root);
  fs::remove(root);
  // A vault that no longer exists: nothing can be canonicalised.
  auto got = handler.ensure_in_vault("x.md");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), kNoSuchFile);
}

}  // namespace
}  // namespace pelmora
