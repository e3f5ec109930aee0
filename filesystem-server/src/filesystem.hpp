#pragma once
// FileSystemHandler: the vault file tools of pelmora, confined to the vault.
//
// Every tool takes the "arguments" value of a tool call and yields a text or
// an error message (the dispatcher prefixes "Error: "). Arguments are read by
// key: a required string that is missing or not a string fails with
// "Missing required parameter: {key}", an optional string that is absent or
// not a string takes its default, a flag counts only when it is JSON true.
// Every path argument passes ensure_in_vault before anything touches it.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/json.hpp"
#include "mcp/text_file.hpp"
#include "vault_dir.hpp"

namespace re2 {
class RE2;
}

namespace pelmora {

/// The refusal of every path that would leave the vault.
inline constexpr std::string_view kOutsideVault = "Path is outside vault directory";

/// The refusal of read_file and write_file for a FIFO, socket or device:
/// reading or writing one could wait for ever.
using mcp::kNotRegularFile;

using ToolResult = std::expected<std::string, std::string>;

class FileSystemHandler {
 public:
  /// `vault_root` is kept exactly as given (the start-up's current directory,
  /// or "."): joined to relative arguments and stripped from result paths.
  /// The root is opened here; every tool reaches its files from that
  /// descriptor (see VaultDir), so what the gate checked is what it uses.
  explicit FileSystemHandler(std::string vault_root);

  [[nodiscard]] const std::string& vault_root() const { return vault_root_; }

  /// Resolves a path argument inside the vault: an existing path to its
  /// canonical form (links resolved), a new one to the vault root joined with
  /// its normalised form. Refuses with kOutsideVault a path that leads out of
  /// the vault, directly, through "..", or through a symbolic link; fails with
  /// the system's error text when a canonical form cannot be had.
  [[nodiscard]] std::expected<std::string, std::string> ensure_in_vault(std::string_view path) const;

  /// Resolves the path of an entry that is acted on itself (deleted, moved,
  /// replaced): its parent is confined and its last component kept, so a
  /// symbolic link is never followed. The vault root itself is refused with
  /// kOutsideVault.
  [[nodiscard]] std::expected<std::string, std::string> ensure_entry_in_vault(
      std::string_view path) const;

  /// "path" (default "."), "include_hidden": the directory's entries in the
  /// system's order as a pretty JSON array of {modified, name, path, size, type}.
  [[nodiscard]] ToolResult list_files(const corvel::json::Value& arguments) const;
  /// "path": the whole file as UTF-8 text; only a regular file is read.
  [[nodiscard]] ToolResult read_file(const corvel::json::Value& arguments) const;
  /// "path", "content": creates missing parent folders, replaces the file;
  /// only a regular file is replaced.
  [[nodiscard]] ToolResult write_file(const corvel::json::Value& arguments) const;
  /// "path": creates the folder and its missing ancestors.
  [[nodiscard]] ToolResult create_directory(const corvel::json::Value& arguments) const;
  /// "path": removes a file, a link, or an empty folder.
  [[nodiscard]] ToolResult delete_file(const corvel::json::Value& arguments) const;
  /// "source", "destination": one rename, creating the destination's folders.
  [[nodiscard]] ToolResult move_file(const corvel::json::Value& arguments) const;
  /// "pattern" (* and ? wildcards, otherwise regular-expression syntax,
  /// case-insensitive, unanchored), "path" (default "."): matching entries
  /// below the start folder, pre-order, as a pretty JSON array of {name, path, type}.
  [[nodiscard]] ToolResult search_files(const corvel::json::Value& arguments) const;
  /// The vault's path, entry count and times as a pretty JSON object.
  [[nodiscard]] ToolResult get_vault_info() const;

 private:
  /// Appends the matches below the folder `dir` (opened, at `dir_path`) to
  /// `items`; a subfolder that cannot be searched is logged and skipped, a
  /// failure in `dir` itself is returned.
  [[nodiscard]] std::expected<void, std::string> search_dir(const std::string& dir_path, DirHandle dir,
                                                            const re2::RE2& pattern,
                                                            corvel::json::Value& items) const;
  /// search_dir on the subfolder `name` of the folder `parent`, opened
  /// without following a link.
  [[nodiscard]] std::expected<void, std::string> search_subdir(int parent, const std::string& name,
                                                               const std::string& dir_path,
                                                               const re2::RE2& pattern,
                                                               corvel::json::Value& items) const;

  std::string vault_root_;
  VaultDir vault_dir_;
};

/// The regular expression of a search pattern: "." made literal, "*" any run
/// of characters, "?" any one character, "(?i)" in front.
[[nodiscard]] std::string search_pattern_to_regex(std::string_view pattern);

}  // namespace pelmora
