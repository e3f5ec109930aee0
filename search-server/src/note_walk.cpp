/*
 * Walks a vault depth-first for regular files ending in ".md", following symbolic links since
 * entries are checked with stat. Each file is yielded as a Note carrying its full path and its
 * vault-relative path. NoteWalk keeps a stack of Frames, one per directory being read: next takes
 * names from the top frame, pops exhausted frames and pushes subdirectories. Open directory
 * handles are capped. At the cap, the oldest open frame's remaining entries are read into its
 * pending list and its handle is closed. Link loops are detected by the device and inode numbers
 * of the frames on the stack.
 */
#include "note_walk.hpp"

#include <cstring>
#include <sys/stat.h>

#include "corvel/utf8.hpp"
#include "mcp/text_file.hpp"
#include "text.hpp"

namespace lorvex {
namespace {

// Avoids doubling a slash, for example "vault/" and "a.md" give "vault/a.md"; an empty base gives
// the name alone.
std::string join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

// Trailing slashes are dropped except for a lone "/", so "notes/a.md/" gives "a.md".
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// dot == 0 rejects a bare ".md". The test is case-sensitive and checks only the last dot, so
// "a.MD" and "a.md.bak" both fail.
bool has_md_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return file_name.substr(dot + 1) == "md";
}

NoteWalk::NoteWalk(std::string vault_path) : root_(std::move(vault_path)) {}

// Closes the handles still open when a walk is abandoned early.
NoteWalk::~NoteWalk() {
  for (Frame& frame : stack_) {
    if (frame.handle != nullptr) closedir(frame.handle);
  }
}

std::optional<Note> NoteWalk::next() {
  // The root is examined only on the first call. A root that is itself a ".md" file is yielded
  // once with an empty relative path.
  if (!started_) {
    started_ = true;
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) {
      enter_directory(root_, "", st.st_dev, st.st_ino);
    } else if (S_ISREG(st.st_mode) && has_md_extension(last_component(root_))) {
      return Note{root_, ""};
    }
  }
  while (!stack_.empty()) {
    std::optional<std::string> name = next_name(stack_.back());
    if (!name) {
      stack_.pop_back();
      continue;
    }
    const Frame& top = stack_.back();
    std::string path = join(top.path, *name);
    std::string relative = top.relative.empty() ? *name : top.relative + "/" + *name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;  // broken link or unreadable entry
    if (S_ISDIR(st.st_mode)) {
      // Only directories on the current stack count, so a link back to an ancestor is skipped,
      // while a directory reached again by an unrelated path is walked again.
      if (is_ancestor(st.st_dev, st.st_ino)) continue;  // link loop
      enter_directory(std::move(path), std::move(relative), st.st_dev, st.st_ino);
      continue;
    }
    if (S_ISREG(st.st_mode) && has_md_extension(*name)) {
      // Only the relative path is converted to lossy UTF-8; the full path keeps its bytes for
      // opening the file.
      return Note{std::move(path), corvel::to_lossy_utf8(relative)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> NoteWalk::next_name(Frame& frame) {
  if (frame.handle != nullptr) {
    while (const dirent* entry = readdir(frame.handle)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      return std::string(name);
    }
    closedir(frame.handle);
    frame.handle = nullptr;
    --open_handles_;
    return std::nullopt;
  }
  // A released frame serves its saved names in the order readdir returned them.
  if (frame.pending_next < frame.pending.size()) return std::move(frame.pending[frame.pending_next++]);
  return std::nullopt;
}

void NoteWalk::enter_directory(std::string path, std::string relative, dev_t device, ino_t inode) {
  // A handle is released before the new one is opened, so the count never exceeds
  // kMaxOpenDirectories.
  if (open_handles_ >= kMaxOpenDirectories) release_oldest_handle();
  DIR* handle = opendir(path.c_str());
  // On failure no frame is pushed and the handle count is unchanged.
  if (handle == nullptr) return;  // unreadable directory: skipped
  ++open_handles_;
  stack_.push_back(Frame{std::move(path), std::move(relative), device, inode, handle, {}, 0});
}

void NoteWalk::release_oldest_handle() {
  // The oldest frame is the lowest one on the stack that still has a handle; its remaining entries
  // are drained before closing.
  for (Frame& frame : stack_) {
    if (frame.handle == nullptr) continue;
    while (const dirent* entry = readdir(frame.handle)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") frame.pending.emplace_back(name);
    }
    closedir(frame.handle);
    frame.handle = nullptr;
    --open_handles_;
    return;
  }
}

bool NoteWalk::is_ancestor(dev_t device, ino_t inode) const {
  for (const Frame& frame : stack_) {
    if (frame.device == device && frame.inode == inode) return true;
  }
  return false;
}

std::optional<std::string> read_note(const Note& note) {
  auto content = mcp::read_text_file(note.full_path);
  if (!content) return std::nullopt;
  return std::move(*content);
}

}  // namespace lorvex
