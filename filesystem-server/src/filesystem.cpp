#include "filesystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <re2/re2.h>

#include "corvel/text.hpp"
#include "corvel/utf8.hpp"
#include "diagnostics.hpp"
#include "file_time.hpp"
#include "mcp/stdio.hpp"
#include "mcp/text_file.hpp"
#include "paths.hpp"
#include "vault_dir.hpp"

namespace pelmora {

using corvel::json::Value;
using paths::ComponentKind;
using paths::OsError;

namespace {

std::unexpected<std::string> refuse() { return std::unexpected(std::string(kOutsideVault)); }

std::unexpected<std::string> os_failure(int code) {
  return std::unexpected(OsError{code}.text());
}

std::unexpected<std::string> os_failure(const OsError& error) {
  return std::unexpected(error.text());
}

/// A resolved path keeps a NUL byte of its argument; such a path is refused
/// before any call that would silently cut it short there.
std::unexpected<std::string> nul_failure() { return os_failure(OsError{OsError::kNulByte}); }

bool same_path(std::string_view a, std::string_view b) {
  return paths::starts_with(a, b) && paths::starts_with(b, a);
}

/// The Normal components of a path, joined by "/" (a leading "/" kept).
std::string render(const std::vector<paths::Component>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    switch (parts[i].kind) {
      case ComponentKind::Root: out.assign(1, '/'); break;
      case ComponentKind::CurDir:
      case ComponentKind::ParentDir:
      case ComponentKind::Normal:
        if (!out.empty() && out.back() != '/') out += '/';
        out += parts[i].text;
        break;
    }
  }
  return out;
}

// Arguments, read by key from the arguments value.

std::expected<std::string, std::string> required_string(const Value& arguments,
                                                        std::string_view key) {
  if (arguments.is_object()) {
    auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string()) return it->get<std::string>();
  }
  return std::unexpected("Missing required parameter: " + std::string(key));
}

std::string optional_string(const Value& arguments, std::string_view key,
                            std::string_view fallback) {
  if (arguments.is_object()) {
    auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(fallback);
}

bool flag(const Value& arguments, std::string_view key) {
  if (!arguments.is_object()) return false;
  auto it = arguments.find(key);
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

/// Reads the next entry other than "." and ".."; nullptr after the last.
std::expected<const dirent*, int> next_entry(DIR* dir) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno);
      return nullptr;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") return entry;
  }
}

/// Opens the folder at `place` for listing, never through a symbolic link.
std::expected<DirHandle, std::string> open_listing(const Place& place) {
  UniqueFd fd(::openat(place.dir.get(), place.at_name(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return os_failure(errno);
  DirHandle dir(::fdopendir(fd.get()));
  if (!dir) return os_failure(errno);
  (void)fd.release();  // the stream owns it now
  return dir;
}

/// `fd` when it is open on a regular file; a folder fails with the system's
/// "Is a directory", any other kind with kNotRegularFile.
std::expected<UniqueFd, std::string> only_regular(UniqueFd fd) {
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
  if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegularFile));
  return fd;
}

/// Opens the entry at `place` for reading or writing (`flags`) without ever
/// waiting: O_NONBLOCK keeps a FIFO without a peer from stalling the open.
/// Only a regular file is handed back; a folder fails with the system's
/// "Is a directory", any other kind with kNotRegularFile.
std::expected<UniqueFd, std::string> open_regular(const Place& place, int flags) {
  UniqueFd fd(::openat(place.dir.get(), place.at_name(),
                       flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) return os_failure(errno);
  return only_regular(std::move(fd));
}

/// Result paths: relative to the stored vault root when under it, as text.
std::string result_path(const std::string& full, const std::string& vault_root) {
  return corvel::to_lossy_utf8(paths::strip_prefix(full, vault_root));
}

}  // namespace

FileSystemHandler::FileSystemHandler(std::string vault_root)
    : vault_root_(std::move(vault_root)), vault_dir_(vault_root_) {}

std::expected<std::string, std::string> FileSystemHandler::ensure_in_vault(
    std::string_view path) const {
  const auto parts = paths::components(path);
  const std::string joined = paths::join(vault_root_, path);

  // A ".." that leads to an existing place must stay under the stored root.
  bool has_parent = false;
  for (const auto& part : parts) has_parent |= part.kind == ComponentKind::ParentDir;
  std::optional<std::expected<std::string, OsError>> resolved;  // `joined` resolved, once
  if (has_parent) {
    resolved = paths::canonicalize(joined);
    if (*resolved && !paths::starts_with(**resolved, vault_root_)) return refuse();
  }

  // An existing path is judged by where it really lies, links resolved.
  if (paths::exists_no_follow(joined)) {
    auto canonical = resolved ? std::move(*resolved) : paths::canonicalize(joined);
    if (!canonical) return os_failure(canonical.error());
    auto root = paths::canonicalize(vault_root_);
    if (!root) return os_failure(root.error());
    if (!paths::starts_with(*canonical, *root)) return refuse();
    return *canonical;
  }

  // A new path: normalised without the file system, placed under the root.
  std::vector<paths::Component> relative;
  for (const auto& part : parts) {
    if (part.kind == ComponentKind::Normal) {
      relative.push_back(part);
    } else if (part.kind == ComponentKind::ParentDir) {
      if (relative.empty()) return refuse();
      relative.pop_back();
    }
  }
  std::string candidate = paths::join(vault_root_, render(relative, relative.size()));

  // Its longest existing leading part must lie inside the vault.
  auto canonical = paths::canonicalize(paths::longest_existing(candidate));
  if (!canonical) return os_failure(canonical.error());
  auto root = paths::canonicalize(vault_root_);
  if (!root) return os_failure(root.error());
  if (!paths::starts_with(*canonical, *root)) return refuse();
  return candidate;
}

std::expected<std::string, std::string> FileSystemHandler::ensure_entry_in_vault(
    std::string_view path) const {
  const auto parts = paths::components(path);
  std::string resolved;
  if (!parts.empty() && parts.back().kind == ComponentKind::Normal &&
      paths::exists_no_follow(paths::join(vault_root_, path))) {
    // An existing entry: confine the folder that holds it, keep its own name.
    auto folder = ensure_in_vault(render(parts, parts.size() - 1));
    if (!folder) return folder;
    resolved = paths::join(*folder, parts.back().text);
  } else {
    auto confined = ensure_in_vault(path);
    if (!confined) return confined;
    resolved = std::move(*confined);
  }
  // The vault itself is never deleted, moved or replaced.
  if (same_path(resolved, vault_root_)) return refuse();
  if (auto root = paths::canonicalize(vault_root_); root && same_path(resolved, *root)) {
    return refuse();
  }
  return resolved;
}

ToolResult FileSystemHandler::list_files(const Value& arguments) const {
  const std::string path = optional_string(arguments, "path", ".");
  const bool include_hidden = flag(arguments, "include_hidden");
  auto dir_path = ensure_in_vault(path);
  if (!dir_path) return std::unexpected(dir_path.error());

  auto place = vault_dir_.locate(*dir_path, VaultDir::Last::Follow);
  if (!place) return std::unexpected(place.error());
  auto opened = open_listing(*place);
  if (!opened) return std::unexpected(opened.error());
  DirHandle dir = std::move(*opened);
  Value items = Value::array();
  for (;;) {
    auto entry = next_entry(dir.get());
    if (!entry) return os_failure(entry.error());
    if (*entry == nullptr) break;
    const std::string name = (*entry)->d_name;
    if (!include_hidden && name.starts_with('.')) continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return os_failure(errno);
    }
    const std::string full = paths::join(*dir_path, name);
    items.push_back(Value{
        {"modified", file_time_text(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)},
        {"name", corvel::to_lossy_utf8(name)},
        {"path", result_path(full, vault_root_)},
        {"size", static_cast<std::uint64_t>(st.st_size)},
        {"type", S_ISDIR(st.st_mode) ? "directory" : "file"},
    });
  }
  return corvel::json::write_pretty(items);
}

ToolResult FileSystemHandler::read_file(const Value& arguments) const {
  auto path = required_string(arguments, "path");
  if (!path) return std::unexpected(path.error());
  auto file_path = ensure_in_vault(*path);
  if (!file_path) return std::unexpected(file_path.error());

  // The common case in one call: no link on the way nor at the end. Anything
  // else (a link to resolve, an error to report) takes the walk.
  std::expected<UniqueFd, std::string> fd = std::unexpected(std::string());
  if (UniqueFd direct = vault_dir_.open_without_links(*file_path, O_RDONLY | O_NONBLOCK); direct.valid()) {
    fd = only_regular(std::move(direct));
  } else {
    auto place = vault_dir_.locate(*file_path, VaultDir::Last::Follow);
    if (!place) return std::unexpected(place.error());
    fd = open_regular(*place, O_RDONLY);
  }
  if (!fd) return std::unexpected(fd.error());
  auto content = mcp::read_text(fd->get());
  if (!content) return std::unexpected(content.error().text());
  return std::move(*content);
}

ToolResult FileSystemHandler::write_file(const Value& arguments) const {
  auto path = required_string(arguments, "path");
  if (!path) return std::unexpected(path.error());
  auto content = required_string(arguments, "content");
  if (!content) return std::unexpected(content.error());
  auto file_path = ensure_in_vault(*path);
  if (!file_path) return std::unexpected(file_path.error());

  // Missing parent folders are made on the way.
  auto place = vault_dir_.locate(*file_path, VaultDir::Last::Follow, /*create_folders=*/true);
  if (!place) return std::unexpected(place.error());
  // Emptied only once it is known to be a regular file.
  auto fd = open_regular(*place, O_WRONLY | O_CREAT);
  if (!fd) return std::unexpected(fd.error());
  if (::ftruncate(fd->get(), 0) != 0) return os_failure(errno);
  mcp::FdWriter writer(fd->get());
  auto written = writer.write_all(*content);
  if (!written) return std::unexpected(written.error().text());
  return "File written successfully: " + *path;
}

ToolResult FileSystemHandler::create_directory(const Value& arguments) const {
  auto path = required_string(arguments, "path");
  if (!path) return std::unexpected(path.error());
  auto dir_path = ensure_in_vault(*path);
  if (!dir_path) return std::unexpected(dir_path.error());
  auto place = vault_dir_.locate(*dir_path, VaultDir::Last::Follow, /*create_folders=*/true);
  if (!place) return std::unexpected(place.error());
  if (!place->name.empty()) {
    // An existing folder is success; an entry of another kind is not.
    struct stat st{};
    auto exists = [&] { return ::fstatat(place->dir.get(), place->name.c_str(), &st, 0) == 0; };
    if (dir_path->size() >= PATH_MAX) {
      // Made only where the system could take its whole path, as the
      // folders above it are; an existing one stands however long.
      if (!exists()) return os_failure(ENAMETOOLONG);
      if (!S_ISDIR(st.st_mode)) return os_failure(EEXIST);
    } else if (::mkdirat(place->dir.get(), place->name.c_str(), 0777) != 0) {
      const int code = errno;
      if (code != EEXIST || !exists() || !S_ISDIR(st.st_mode)) return os_failure(code);
    }
  }
  return "Directory created: " + *path;
}

ToolResult FileSystemHandler::delete_file(const Value& arguments) const {
  auto path = required_string(arguments, "path");
  if (!path) return std::unexpected(path.error());
  auto target = ensure_entry_in_vault(*path);
  if (!target) return std::unexpected(target.error());

  auto place = vault_dir_.locate(*target, VaultDir::Last::Keep);
  if (!place) return std::unexpected(place.error());
  if (place->name.empty()) return refuse();  // the vault itself
  struct stat st{};
  if (::fstatat(place->dir.get(), place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return os_failure(errno);
  }
  const int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(place->dir.get(), place->name.c_str(), flags) != 0) return os_failure(errno);
  return "Deleted: " + *path;
}

ToolResult FileSystemHandler::move_file(const Value& arguments) const {
  auto source = required_string(arguments, "source");
  if (!source) return std::unexpected(source.error());
  auto destination = required_string(arguments, "destination");
  if (!destination) return std::unexpected(destination.error());
  auto from = ensure_entry_in_vault(*source);
  if (!from) return std::unexpected(from.error());
  auto to = ensure_entry_in_vault(*destination);
  if (!to) return std::unexpected(to.error());

  if (paths::has_nul(*from)) return nul_failure();
  // The destination's missing folders are made first, then both entries are
  // taken as themselves (a link moves as a link).
  auto to_place = vault_dir_.locate(*to, VaultDir::Last::Keep, /*create_folders=*/true);
  if (!to_place) return std::unexpected(to_place.error());
  auto from_place = vault_dir_.locate(*from, VaultDir::Last::Keep);
  if (!from_place) return std::unexpected(from_place.error());
  if (from_place->name.empty() || to_place->name.empty()) return refuse();  // the vault itself
  if (::renameat(from_place->dir.get(), from_place->name.c_str(), to_place->dir.get(),
                 to_place->name.c_str()) != 0) {
    return os_failure(errno);
  }
  return "Moved " + *source + " to " + *destination;
}

std::string search_pattern_to_regex(std::string_view pattern) {
  std::string out = "(?i)";
  for (char c : pattern) {
    if (c == '.') {
      out += "\\.";
    } else if (c == '*') {
      out += ".*";
    } else if (c == '?') {
      out += '.';
    } else {
      out += c;
    }
  }
  return out;
}

ToolResult FileSystemHandler::search_files(const Value& arguments) const {
  auto pattern = required_string(arguments, "pattern");
  if (!pattern) return std::unexpected(pattern.error());
  const std::string path = optional_string(arguments, "path", ".");
  auto start = ensure_in_vault(path);
  if (!start) return std::unexpected(start.error());

  const std::string expression = search_pattern_to_regex(*pattern);
  RE2::Options options;
  options.set_log_errors(false);
  RE2 regex(expression, options);
  if (!regex.ok()) {
    return std::unexpected("regex parse error:\n    " + expression + "\nerror: " + regex.error());
  }
  auto place = vault_dir_.locate(*start, VaultDir::Last::Follow);
  if (!place) return std::unexpected(place.error());
  auto dir = open_listing(*place);
  if (!dir) return std::unexpected(dir.error());
  Value items = Value::array();
  if (auto searched = search_dir(*start, std::move(*dir), regex, items); !searched) {
    return std::unexpected(searched.error());
  }
  return corvel::json::write_pretty(items);
}

std::expected<void, std::string> FileSystemHandler::search_dir(const std::string& dir_path,
                                                               DirHandle dir,
                                                               const re2::RE2& pattern,
                                                               Value& items) const {
  for (;;) {
    auto entry = next_entry(dir.get());
    if (!entry) return os_failure(entry.error());
    if (*entry == nullptr) return {};
    const std::string raw_name = (*entry)->d_name;
    struct stat st{};
    if (::fstatat(::dirfd(dir.get()), raw_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return os_failure(errno);
    }
    const std::string name = corvel::to_lossy_utf8(raw_name);
    const std::string full = paths::join(dir_path, raw_name);
    const bool is_directory = S_ISDIR(st.st_mode);
    if (RE2::PartialMatch(name, pattern)) {
      items.push_back(Value{{"name", name},
                            {"path", result_path(full, vault_root_)},
                            {"type", is_directory ? "directory" : "file"}});
    }
    // Links are never entered, so the walk cannot loop; hidden folders are skipped.
    if (is_directory && !raw_name.starts_with('.')) {
      if (auto nested = search_subdir(::dirfd(dir.get()), raw_name, full, pattern, items); !nested) {
        diagnostics.event(LogLevel::Warn,
                          "Error searching directory " + debug_quote(full) + ": " + nested.error());
      }
    }
  }
}

std::expected<void, std::string> FileSystemHandler::search_subdir(int parent, const std::string& name,
                                                                  const std::string& dir_path,
                                                                  const re2::RE2& pattern,
                                                                  Value& items) const {
  // Results name entries by their full paths; below a path too long for the
  // system to take, no tool could be given one, so the folder is not searched.
  if (dir_path.size() >= PATH_MAX) return os_failure(ENAMETOOLONG);
  // Opened from its parent and never through a link: a folder swapped for a
  // link since it was looked at fails here instead of leading elsewhere.
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return os_failure(errno);
  DirHandle dir(::fdopendir(fd.get()));
  if (!dir) return os_failure(errno);
  (void)fd.release();  // the stream owns it now
  return search_dir(dir_path, std::move(dir), pattern, items);
}

ToolResult FileSystemHandler::get_vault_info() const {
  struct statx stx{};
  if (::statx(AT_FDCWD, vault_root_.c_str(), AT_STATX_SYNC_AS_STAT,
              STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
    return os_failure(errno);
  }
  DirHandle dir(::opendir(vault_root_.c_str()));
  if (!dir) return os_failure(errno);
  std::uint64_t total = 0;
  for (;;) {
    auto entry = next_entry(dir.get());
    if (!entry) return os_failure(entry.error());
    if (*entry == nullptr) break;
    ++total;
  }
  auto time_text = [&](const statx_timestamp& t, unsigned mask_bit) -> std::string {
    // The file system may not record a time (creation time on many of them).
    if ((stx.stx_mask & mask_bit) == 0) return kUnknownTime;
    return file_time_text(t.tv_sec, t.tv_nsec);
  };
  Value info{{"created", time_text(stx.stx_btime, STATX_BTIME)},
             {"isWritable", true},
             {"modified", time_text(stx.stx_mtime, STATX_MTIME)},
             {"path", corvel::to_lossy_utf8(vault_root_)},
             {"totalFiles", total}};
  return corvel::json::write_pretty(info);
}

}  // namespace pelmora
