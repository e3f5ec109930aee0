#pragma once
// The vault reached through descriptors: its root opened once, every other
// place reached from the root one component at a time with *at calls, so a
// place that was checked to lie inside the vault is the place used, even
// while folders and symbolic links are swapped under the server.

#include <dirent.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

/// An open file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  /// Hands the descriptor over; this object no longer closes it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

/// An open directory stream, closed when it goes.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

/// An entry of an opened folder: `dir` is the folder, `name` the entry's name
/// in it, or "" when the place is the folder itself. The entry need not exist.
struct Place {
  UniqueFd dir;
  std::string name;

  /// `name`, or "." for the folder itself: the name *at calls take.
  [[nodiscard]] const char* at_name() const { return name.empty() ? "." : name.c_str(); }
};

/// The vault root as a descriptor, and the walk from it to any place inside.
///
/// A walk takes a path that the vault gate resolved (absolute, or under the
/// stored root) and goes down its components from the root: each folder is
/// opened with O_NOFOLLOW from the one before. A symbolic link met on the way
/// (and at the end, when asked) is resolved as the gate resolves links (its
/// canonical target must lie inside the canonical vault root, else
/// "Path is outside vault directory"), and the walk starts again from the root
/// along that target, so no link is ever followed by the system itself.
/// Failures are the tool's message: the refusal, or the system's error text.
class VaultDir {
 public:
  /// Opens `root` (the stored vault root, relative or absolute) once; when
  /// that fails, the first walk that needs it tries again.
  explicit VaultDir(std::string root);

  /// What a walk does with the last component.
  enum class Last {
    Follow,  // a symbolic link there is resolved like the ones on the way
    Keep,    // the entry itself is the place (delete, move)
  };

  /// The place `resolved` names. Missing folders on the way fail with the
  /// system's error unless `create_folders`, which creates them (0777 less the
  /// umask), however many; a missing last component is a place all the same.
  /// Where a folder must be made on a path that the system could not take
  /// whole (PATH_MAX bytes or more), the walk fails with its "File name too
  /// long" before the first one is made; a path of any length that needs no
  /// new folder is walked. Only the links followed count against the system's
  /// limit of 40. A walk holds one folder open at a time, however deep.
  [[nodiscard]] std::expected<Place, std::string> locate(std::string_view resolved, Last last,
                                                         bool create_folders = false) const;

  /// The entry `resolved` names, opened with `flags` in one call from the
  /// root when neither a symbolic link nor ".." lies on the way or at the end,
  /// exactly what a walk would open there. An invalid descriptor when that
  /// cannot be had for any reason (a link, a missing entry, an error, a system
  /// without the call): a walk with locate() then decides.
  [[nodiscard]] UniqueFd open_without_links(std::string_view resolved, int flags) const;

 private:
  /// The walk over components relative to the root; `path_length` is the
  /// length of the path they stand for, which decides whether folders may be
  /// made on it.
  [[nodiscard]] std::expected<Place, std::string> walk(std::vector<std::string> parts, Last last,
                                                       bool create_folders, std::size_t path_length) const;
  /// `resolved` as components under the root, or the refusal when it does not
  /// lie under the stored or the canonical root.
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> relative_parts(
      std::string_view resolved) const;

  /// Opens the root when it is not open yet.
  [[nodiscard]] std::expected<void, std::string> open_root() const;

  std::string root_;
  mutable UniqueFd root_fd_;  // a path-only descriptor of the root, once opened
};

}  // namespace pelmora
