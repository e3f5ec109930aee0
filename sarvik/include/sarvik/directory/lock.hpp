#pragma once
// Inter-process locks on an index folder: a lock file in the folder, held
// through an exclusive advisory lock that belongs to an open handle of the
// file (so a second acquisition conflicts even inside one process).

#include <filesystem>
#include <memory>

namespace sarvik {

/// Which lock file to take, and whether taking it waits for a holder to let go.
struct Lock {
  /// The lock file's path relative to the directory's root.
  std::filesystem::path filepath;
  /// True: acquiring waits until the lock is free; false: it fails at once with `LockBusy`.
  bool is_blocking = false;
};

// The two locks are never destroyed: detached threads (a reader reloading
// after a commit) may take them while the process runs its exit handlers.

/// Allows at most one index writer per folder (non-blocking).
inline const Lock& INDEX_WRITER_LOCK = *new const Lock{".sarvik-writer.lock", false};
/// Held by garbage collection while it decides what to delete (blocking).
inline const Lock& META_LOCK = *new const Lock{".sarvik-meta.lock", true};

/// What a directory keeps alive while a lock is held; releasing happens in its destructor.
class LockGuard {
 public:
  virtual ~LockGuard() = default;
};

/// The guard `Directory::acquire_lock` returns: the lock is held exactly as
/// long as this value lives.
class DirectoryLock {
 public:
  explicit DirectoryLock(std::unique_ptr<LockGuard> guard) : guard_(std::move(guard)) {}

 private:
  std::unique_ptr<LockGuard> guard_;
};

}  // namespace sarvik
