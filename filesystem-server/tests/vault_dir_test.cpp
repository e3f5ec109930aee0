// The walk from the vault root's descriptor: links inside the vault lead where
// they point, links that leave it are refused, and the place found is the
// entry the path names.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "filesystem.hpp"
#include "mcp/testing/files.hpp"
#include "vault_dir.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using mcp::testing::make_symlink;
using mcp::testing::write_file;

/// temp/notes is the vault; temp/outside lies beside it.
class VaultDirWalk : public ::testing::Test {
 protected:
  VaultDirWalk() : base_(fs::canonical(temp_.path()).string()), vault_(base_ + "/notes") {
    write_file(vault_ + "/dir/b.md", "b");
    write_file(base_ + "/outside/o.md", "o");
    make_symlink("dir", vault_ + "/rel_in");
    make_symlink(vault_ + "/dir", vault_ + "/abs_in");
    make_symlink("../notes/dir", vault_ + "/out_and_back");
    make_symlink("rel_in/b.md", vault_ + "/chain");
    make_symlink(base_ + "/outside", vault_ + "/abs_out");
    make_symlink("../outside/o.md", vault_ + "/rel_out");
    make_symlink("loop", vault_ + "/loop");
  }

  /// The content of the regular file at the place `path` leads to, or the failure.
  std::string read_through(const VaultDir& dir, const std::string& path) {
    auto place = dir.locate(path, VaultDir::Last::Follow);
    if (!place) return "error: " + place.error();
    const int fd = ::openat(place->dir.get(), place->at_name(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return "cannot open " + place->name;
    char buffer[16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  }

  mcp::testing::TempDir temp_;
  std::string base_;
  std::string vault_;
};

TEST_F(VaultDirWalk, LinksInsideLeadWhereTheyPointOthersAreRefused) {
  const VaultDir dir(vault_);
  write_file(vault_ + "/dir/sub/c.md", "c");
  const std::string refused = "error: Path is outside vault directory";
  const std::pair<std::string, std::string> cases[] = {
      {vault_ + "/dir/b.md", "b"},
      {vault_ + "/rel_in/b.md", "b"},
      {vault_ + "/abs_in/b.md", "b"},
      {vault_ + "/out_and_back/b.md", "b"},
      {vault_ + "/chain", "b"},
      {vault_ + "/abs_out/o.md", refused},
      {vault_ + "/rel_out", refused},
      {vault_ + "/loop", "error: Too many levels of symbolic links (os error 40)"},
      {vault_ + "/dir/missing.md", "cannot open missing.md"},
      {vault_ + "/missing/b.md", "error: No such file or directory (os error 2)"},
      {vault_ + "/dir/b.md/x", "error: Not a directory (os error 20)"},
      {base_ + "/outside/o.md", refused},
      // ".." goes back to the folder above as the walk reached it, never above the root.
      {vault_ + "/dir/sub/../sub/c.md", "c"},
      {vault_ + "/dir/../dir/b.md", "b"},
      {vault_ + "/rel_in/../dir/b.md", "b"},
      {vault_ + "/dir/../../outside/o.md", refused},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(read_through(dir, path), expected) << path;
}

TEST_F(VaultDirWalk, KeptEntriesAndCreatedFolders) {
  const VaultDir dir(vault_);
  // The link itself, not its target.
  auto link = dir.locate(vault_ + "/abs_out", VaultDir::Last::Keep);
  ASSERT_TRUE(link.has_value()) << link.error();
  struct stat st{};
  ASSERT_EQ(::fstatat(link->dir.get(), link->name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // The root itself is the folder with an empty name.
  auto root = dir.locate(vault_, VaultDir::Last::Follow);
  ASSERT_TRUE(root.has_value()) << root.error();
  EXPECT_EQ(root->name, "");

  // Missing folders are made only when asked, and never outside.
  EXPECT_FALSE(dir.locate(vault_ + "/a/b/c.md", VaultDir::Last::Follow).has_value());
  EXPECT_FALSE(fs::exists(vault_ + "/a"));
  auto made = dir.locate(vault_ + "/a/b/c.md", VaultDir::Last::Follow, /*create_folders=*/true);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->name, "c.md");
  EXPECT_TRUE(fs::is_directory(vault_ + "/a/b"));
  EXPECT_EQ(dir.locate(vault_ + "/abs_out/new/x.md", VaultDir::Last::Follow, true).error(), kOutsideVault);
  EXPECT_FALSE(fs::exists(base_ + "/outside/new"));
}

TEST_F(VaultDirWalk, OnlyLinksFollowedCountAgainstTheLimit) {
  const VaultDir dir(vault_);
  make_symlink(".", vault_ + "/self");  // each pass through it is one link
  std::string forty_links;
  for (int i = 0; i < 40; ++i) forty_links += "/self";
  std::string sixty_folders;
  for (int i = 0; i < 60; ++i) sixty_folders += "/n" + std::to_string(i);

  auto made = dir.locate(vault_ + forty_links + sixty_folders + "/x.md", VaultDir::Last::Follow, true);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->name, "x.md");
  EXPECT_TRUE(fs::is_directory(vault_ + sixty_folders));

  auto looped = dir.locate(vault_ + forty_links + "/self/new/x.md", VaultDir::Last::Follow, true);
  ASSERT_FALSE(looped.has_value());
  EXPECT_EQ(looped.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_FALSE(fs::exists(vault_ + "/new"));
}

TEST(VaultDirRoot, RootOpenedOnFirstUseWhenItWasMissing) {
  mcp::testing::TempDir temp;
  const std::string root = fs::canonical(temp.path()).string() + "/later";
  const VaultDir dir(root);
  EXPECT_EQ(dir.locate(root + "/x.md", VaultDir::Last::Follow).error(),
            "No such file or directory (os error 2)");
  write_file(root + "/x.md", "x");
  EXPECT_TRUE(dir.locate(root + "/x.md", VaultDir::Last::Follow).has_value());
}

}  // namespace
}  // namespace pelmora
