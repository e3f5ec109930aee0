#pragma once
// Folders nested one inside the next, made and removed with *at calls only,
// so that their full paths may pass what the system takes whole (PATH_MAX):
// what another program, or a move of a folder into a longer name, can leave
// in a vault.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault_dir.hpp"

namespace pelmora::testing {

/// Removes the entry `name` of the open folder `parent` and everything below
/// it with *at calls only, however long the paths below it are.
inline void remove_tree_at(int parent, const std::string& name) {
  struct stat st{};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    (void)::unlinkat(parent, name.c_str(), 0);
    return;
  }
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DirHandle dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  for (const std::string& child : names) remove_tree_at(::dirfd(dir.get()), child);
  (void)::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

/// The folders `names` made below the folder `base`, each inside the one
/// before; removed with everything put in them when the object goes.
class FolderChain {
 public:
  FolderChain(const std::filesystem::path& base, std::vector<std::string> names)
      : base_(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (!base_.valid() || names.empty()) {
      ADD_FAILURE() << "cannot open " << base << " or no folder to make";
      return;
    }
    first_ = names.front();
    deepest_ = UniqueFd(::fcntl(base_.get(), F_DUPFD_CLOEXEC, 0));
    for (const std::string& name : names) {
      if (::mkdirat(deepest_.get(), name.c_str(), 0777) != 0) {
        ADD_FAILURE() << "cannot make " << name << ": errno " << errno;
        deepest_ = UniqueFd();
        return;
      }
      deepest_ = UniqueFd(::openat(deepest_.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      path_ += (path_.empty() ? "" : "/") + name;
    }
  }
  ~FolderChain() {
    if (base_.valid() && !first_.empty()) remove_tree_at(base_.get(), first_);
  }
  FolderChain(const FolderChain&) = delete;
  FolderChain& operator=(const FolderChain&) = delete;

  /// The last folder, opened (an invalid descriptor when making it failed).
  [[nodiscard]] int deepest() const { return deepest_.get(); }
  /// The names joined by "/": the last folder's path from `base`.
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  UniqueFd base_;
  std::string first_;
  UniqueFd deepest_;
  std::string path_;
};

}  // namespace pelmora::testing
