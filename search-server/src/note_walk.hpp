#pragma once
// The one way the search server enumerates the vault's markdown notes, and how
// a note's text is read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include <dirent.h>

namespace lorvex {

/// A note found by the walk: its path as the walk formed it (the vault path
/// joined with the names below it) and its vault-relative path as UTF-8 text.
struct Note {
  std::string full_path;
  std::string relative_path;
};

/// Walks the tree under the vault path depth first, each directory's entries in
/// the order the system lists them, following symbolic links, and yields every
/// regular file whose extension is exactly "md". Entries that cannot be read,
/// broken links and directories that are their own ancestor (a link loop) are
/// skipped silently. At most kMaxOpenDirectories directory handles are open at
/// once; deeper levels make the oldest open directory read its remaining
/// entries into memory and close.
class NoteWalk {
 public:
  /// Ten handles keep even deep vaults well under any descriptor limit while
  /// leaving the common shallow walk purely streaming.
  static constexpr std::size_t kMaxOpenDirectories = 10;

  explicit NoteWalk(std::string vault_path);
  ~NoteWalk();
  NoteWalk(const NoteWalk&) = delete;
  NoteWalk& operator=(const NoteWalk&) = delete;

  /// The next note in walk order, or nullopt when the walk is over.
  [[nodiscard]] std::optional<Note> next();

 private:
  struct Frame {
    std::string path;      // as joined from the root
    std::string relative;  // the names below the root, joined with '/'
    dev_t device;
    ino_t inode;
    DIR* handle = nullptr;                // open, or null once drained or finished
    std::vector<std::string> pending;     // remaining names after draining
    std::size_t pending_next = 0;
  };

  std::optional<std::string> next_name(Frame& frame);
  void enter_directory(std::string path, std::string relative, dev_t device, ino_t inode);
  void release_oldest_handle();
  [[nodiscard]] bool is_ancestor(dev_t device, ino_t inode) const;

  std::string root_;
  bool started_ = false;
  std::vector<Frame> stack_;
  std::size_t open_handles_ = 0;
};

/// The extension test of the walk: the part of the file name after its last
/// '.', which must be exactly "md" (a name that begins with its only '.' has
/// no extension).
[[nodiscard]] bool has_md_extension(std::string_view file_name);

/// The note's whole text; nullopt when it cannot be opened or read, or its
/// bytes are not valid UTF-8.
[[nodiscard]] std::optional<std::string> read_note(const Note& note);

}  // namespace lorvex
