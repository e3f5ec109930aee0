#pragma once
// Path text and the few file-system calls the vault tools build on. Paths are
// byte strings as the system takes them; "/" is the only separator.
//
// Components of a path: split at "/", repeated and trailing separators
// ignored; a leading "/" is the root component, a leading "." the current
// directory, other "." components are dropped, ".." is a parent component.

#include <string>
#include <string_view>
#include <expected>
#include <vector>

#include "corvel/text.hpp"

namespace pelmora::paths {

enum class ComponentKind { Root, CurDir, ParentDir, Normal };

struct Component {
  ComponentKind kind;
  std::string_view text;  // the name for Normal components
};

/// The components of `path` in order.
[[nodiscard]] std::vector<Component> components(std::string_view path);

/// `base` joined with `arg`: an absolute `arg` replaces `base`; otherwise
/// `arg` is appended after one separator (none is added when `base` is empty
/// or already ends with one). Joining with "" gives `base` followed by "/".
[[nodiscard]] std::string join(std::string_view base, std::string_view arg);

/// The longest leading part of `path` that exists_no_follow finds: `path`
/// itself, else the first that exists of its parents (the path without its
/// last component, rendered from the components, then without the one before,
/// down to "/" or ""), else the last of them. Linear in the path's length:
/// parents too long for the system to take name nothing and are passed over
/// without asking it.
[[nodiscard]] std::string longest_existing(const std::string& path);

/// True when `path` starts with all of `base`'s components, compared one by
/// one: /a/vault/x starts with /a/vault, /a/vault2/x does not.
[[nodiscard]] bool starts_with(std::string_view path, std::string_view base);

/// `path` with `base` removed from its front when it starts with it (the rest
/// joined by "/"), else `path` unchanged.
[[nodiscard]] std::string strip_prefix(std::string_view path, std::string_view base);

/// A failed system call: its errno value, displayed as
/// "{strerror text} (os error {n})"; or a path that was never handed to the
/// system because it holds a NUL byte (the system would read a shorter path
/// than the one asked for), displayed as
/// "file name contained an unexpected NUL byte".
struct OsError {
  /// Stands in `code` for a path holding a NUL byte; no errno value is negative.
  static constexpr int kNulByte = -1;

  int code = 0;
  [[nodiscard]] std::string text() const;
};

/// True when `path` holds a NUL byte, so that no system call may be given it.
using corvel::has_nul;

// The calls below treat a path holding a NUL byte as one the system refuses:
// it does not exist and cannot be resolved.

/// The absolute path with every symbolic link, "." and ".." resolved.
[[nodiscard]] std::expected<std::string, OsError> canonicalize(const std::string& path);

/// True when the system has an entry at `path`, a symbolic link at its end
/// not followed (a dangling link exists).
[[nodiscard]] bool exists_no_follow(const std::string& path);

}  // namespace pelmora::paths
