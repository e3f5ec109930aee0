#include "vault_dir.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <iterator>
#include <optional>

#include "filesystem.hpp"
#include "paths.hpp"

namespace pelmora {

using paths::ComponentKind;
using paths::OsError;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

/// Links resolved in one walk before it gives up, as the system counts them.
/// Folders the walk creates are no links and do not count.
constexpr int kMaxLinks = 40;

/// Folders made by one walk that were gone or replaced before it could open
/// them, before it gives up: only a race with another process does that.
constexpr int kMaxLostFolders = 40;

std::unexpected<std::string> refuse() { return std::unexpected(std::string(kOutsideVault)); }
std::unexpected<std::string> os_failure(int code) { return std::unexpected(OsError{code}.text()); }
std::unexpected<std::string> os_failure(const OsError& error) { return std::unexpected(error.text()); }

/// The components of `path` after those of `base`, when `path` begins with
/// `base` (compared component by component).
std::optional<std::vector<std::string>> parts_under(std::string_view path, std::string_view base) {
  if (!paths::starts_with(path, base)) return std::nullopt;
  const auto all = paths::components(path);
  const std::size_t skip = paths::components(base).size();
  std::vector<std::string> out;
  for (std::size_t i = skip; i < all.size(); ++i) {
    if (all[i].kind == ComponentKind::Normal) out.emplace_back(all[i].text);
    if (all[i].kind == ComponentKind::ParentDir) out.emplace_back("..");
  }
  return out;
}

}  // namespace

VaultDir::VaultDir(std::string root) : root_(std::move(root)) {
  (void)open_root();  // a failure is tried again by the first walk
}

std::expected<void, std::string> VaultDir::open_root() const {
  if (root_fd_.valid()) return {};
  if (paths::has_nul(root_)) return os_failure(OsError{OsError::kNulByte});
  root_fd_ = UniqueFd(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd_.valid()) return os_failure(errno);
  return {};
}

std::expected<std::vector<std::string>, std::string> VaultDir::relative_parts(
    std::string_view resolved) const {
  // New paths come back under the stored root, existing ones under its canonical form.
  if (auto parts = parts_under(resolved, root_)) return std::move(*parts);
  auto canonical_root = paths::canonicalize(root_);
  if (!canonical_root) return os_failure(canonical_root.error());
  if (auto parts = parts_under(resolved, *canonical_root)) return std::move(*parts);
  return refuse();
}

std::expected<Place, std::string> VaultDir::locate(std::string_view resolved, Last last,
                                                   bool create_folders) const {
  if (paths::has_nul(resolved)) return os_failure(OsError{OsError::kNulByte});
  auto parts = relative_parts(resolved);
  if (!parts) return std::unexpected(std::move(parts.error()));
  return walk(std::move(*parts), last, create_folders, resolved.size());
}

UniqueFd VaultDir::open_without_links(std::string_view resolved, int flags) const {
  if (paths::has_nul(resolved) || !open_root()) return {};
  auto parts = relative_parts(resolved);
  if (!parts || parts->empty()) return {};
  std::string relative;
  for (const std::string& part : *parts) {
    if (part == "..") return {};
    if (!relative.empty()) relative += '/';
    relative += part;
  }
  // Every component must be no link (the last one included) and the path
  // cannot climb out of the root: the system refuses instead of following.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  const long fd = ::syscall(SYS_openat2, root_fd_.get(), relative.c_str(), &how, sizeof how);
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

std::expected<Place, std::string> VaultDir::walk(std::vector<std::string> parts, Last last,
                                                 bool create_folders, std::size_t path_length) const {
  if (auto opened = open_root(); !opened) return std::unexpected(std::move(opened.error()));
  std::optional<std::string> canonical_root;  // computed when the first link is met
  int links = 0;
  int lost_folders = 0;

  for (;;) {
    // The folder reached so far and its names from the root down. Only that
    // one folder is held open, however deep the walk goes: a tree deeper than
    // the process may hold descriptors is walked all the same.
    UniqueFd folder;
    std::vector<std::string> walked;
    auto current = [&] { return walked.empty() ? root_fd_.get() : folder.get(); };
    auto descend = [&](UniqueFd next, const std::string& name) {
      folder = std::move(next);
      walked.push_back(name);
    };
    auto place = [&](std::string name) -> std::expected<Place, std::string> {
      int fd = walked.empty() ? ::fcntl(root_fd_.get(), F_DUPFD_CLOEXEC, 0) : folder.release();
      if (fd < 0) return os_failure(errno);
      return Place{UniqueFd(fd), std::move(name)};
    };

    bool restart = false;
    for (std::size_t i = 0; i < parts.size() && !restart; ++i) {
      const std::string& name = parts[i];
      const bool is_last = i + 1 == parts.size();
      if (name == "..") {
        // Never above the root: the gate keeps ".." inside, so this is a swap.
        if (walked.empty()) return refuse();
        // The folder above is opened again from the root by its names, each
        // without following a link, never through the system's "..".
        walked.pop_back();
        UniqueFd above;
        for (const std::string& step : walked) {
          UniqueFd next(::openat(above.valid() ? above.get() : root_fd_.get(), step.c_str(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
          if (!next.valid()) return os_failure(errno);
          above = std::move(next);
        }
        folder = std::move(above);
        continue;
      }
      if (is_last && last == Last::Keep) return place(name);
      if (!is_last) {
        // The common case in one call: a folder that is no link opens as the
        // one below (O_DIRECTORY with O_NOFOLLOW refuses a link and anything
        // but a folder). Whatever else is there is looked at below.
        UniqueFd next(::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.valid()) {
          descend(std::move(next), name);
          continue;
        }
      }

      struct stat st{};
      if (::fstatat(current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        if (code != ENOENT) return os_failure(code);
        if (is_last) return place(name);  // a new entry
        if (!create_folders) return os_failure(code);
        // A path the system would refuse to take whole is refused as the
        // system refuses it, before the first folder of it is made: a
        // megabyte path never becomes half a million folders. Paths that need
        // no new folder are walked however long they are.
        if (path_length >= PATH_MAX) return os_failure(ENAMETOOLONG);
        if (::mkdirat(current(), name.c_str(), 0777) != 0 && errno != EEXIST) return os_failure(errno);
        // The folder made here (or by someone else a moment before) is the
        // one below, when it is still a folder and no link.
        UniqueFd made(::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (made.valid()) {
          descend(std::move(made), name);
          continue;
        }
        // Removed or replaced at once, over and over: a walk that goes round
        // in circles, given up with the error of one.
        if (++lost_folders > kMaxLostFolders) return os_failure(ELOOP);
        --i;  // look again at what is there now
        continue;
      }

      if (S_ISLNK(st.st_mode)) {
        // Resolved as the gate resolves links: where the system says it leads,
        // which must be inside the vault; then walked again from the root.
        if (++links > kMaxLinks) return os_failure(ELOOP);
        if (!canonical_root) {
          auto root = paths::canonicalize(root_);
          if (!root) return os_failure(root.error());
          canonical_root = std::move(*root);
        }
        // Appended in place: the link's path is built in one pass however deep.
        std::string link_path = *canonical_root;
        auto append = [&link_path](const std::string& part) {
          if (!link_path.empty() && link_path.back() != '/') link_path += '/';
          link_path += part;
        };
        for (const std::string& step : walked) append(step);
        append(name);

        auto target = paths::canonicalize(link_path);
        if (!target) return os_failure(target.error());
        auto inside = parts_under(*target, *canonical_root);
        if (!inside) return refuse();
        inside->insert(inside->end(), std::make_move_iterator(parts.begin() + static_cast<std::ptrdiff_t>(i + 1)),
                       std::make_move_iterator(parts.end()));
        parts = std::move(*inside);
        // The path now walked: the canonical root and the new components.
        path_length = canonical_root->size();
        for (const std::string& part : parts) path_length += 1 + part.size();
        restart = true;
        continue;
      }

      if (is_last) return place(name);
      if (!S_ISDIR(st.st_mode)) return os_failure(create_folders ? EEXIST : ENOTDIR);
      UniqueFd next(::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) return os_failure(errno);
      // What was opened is checked, not what was looked at a moment before.
      if (::fstat(next.get(), &st) != 0) return os_failure(errno);
      if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
      descend(std::move(next), name);
    }
    if (!restart) return place("");
  }
}

}  // namespace pelmora
