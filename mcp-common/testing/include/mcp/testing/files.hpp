#pragma once
// File-system helpers for end-to-end tests: a temporary folder that removes
// itself, and one-line helpers to lay out fixtures in it. Failures are
// reported with ADD_FAILURE (the test goes on and fails).

#include <filesystem>
#include <string>
#include <string_view>

namespace mcp::testing {

/// A fresh, uniquely named folder in the system's temporary location
/// ("corvel-test-XXXXXX"), removed with everything in it (links removed, never
/// followed; unreadable folders made readable first) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The folder's absolute path.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// path() / `relative`.
  [[nodiscard]] std::filesystem::path operator/(std::string_view relative) const;
  /// The path as text.
  [[nodiscard]] std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

/// Writes `content` to `file` (replacing it), creating missing parent folders.
void write_file(const std::filesystem::path& file, std::string_view content);
/// The whole content of `file`; "" with a failure when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& file);
/// Creates `dir` and its missing parents.
void make_dirs(const std::filesystem::path& dir);
/// Creates the symbolic link `link` holding `target` (taken as written:
/// relative targets resolve from the link's folder), creating its parents.
void make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace mcp::testing
