#pragma once
// `MmapDirectory`: the `Directory` over one real folder. Files are read
// through shared read-only memory maps, written through plain files that are
// synced when the writer is terminated, replaced whole by `atomic_write`
// (temporary file, sync, rename, folder sync), locked with flock(2) lock files,
// and "meta.json" is watched by a polling thread.

#include <filesystem>
#include <memory>

#include "sarvik/directory/directory.hpp"

namespace sarvik {

struct MmapDirectoryInner;

/// A handle on one folder; copies share the folder's state (memory-map cache, watcher).
class MmapDirectory final : public Directory {
 public:
  /// Opens `directory_path`: `DoesNotExist` when its metadata cannot be read,
  /// `IoError` when it cannot be made canonical, `NotADirectory` when it is
  /// not a folder (each with the caller's path). The root is the canonical path.
  [[nodiscard]] static std::expected<MmapDirectory, OpenDirectoryError> open(
      const std::filesystem::path& directory_path);

  /// The canonical root folder.
  [[nodiscard]] const std::filesystem::path& root_path() const;

  [[nodiscard]] std::unique_ptr<Directory> box_clone() const override;
  /// "MmapDirectory(" + quoted root + ")".
  [[nodiscard]] std::string debug_string() const override;
  /// An `OwnedBytes` over the whole file, sharing one map per file among all
  /// live readers; an empty file gives an empty buffer and is not cached.
  /// Open and map failures name the full path.
  [[nodiscard]] std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const override;
  /// Removes the file; readers holding its map keep the old bytes.
  [[nodiscard]] std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
  [[nodiscard]] std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
  /// A new file (mode 0666 before the umask) behind a `SafeFileWriter`.
  [[nodiscard]] std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const override;
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, OpenReadError> atomic_read(
      const std::filesystem::path& path) const override;
  /// Writes ".tmp" + six random letters or digits (mode 0600) beside the
  /// target, syncs it, renames it over the target, then syncs the folder.
  /// On failure no temporary file is left behind.
  [[nodiscard]] common::IoResult<void> atomic_write(const std::filesystem::path& path,
                                                    common::ByteSpan data) const override;
  /// Regular files of the root named ".tmp" + six letters or digits, except
  /// those of atomic writes under way in this process (in any
  /// `MmapDirectory`).
  [[nodiscard]] common::IoResult<StaleTempFiles> delete_stale_temp_files() const override;
  [[nodiscard]] common::IoResult<void> sync_directory() const override;
  /// Opens (creating, never truncating) the lock file and takes an flock(2)
  /// exclusive lock on it; a non-blocking attempt that fails for any reason is `LockBusy`.
  [[nodiscard]] std::expected<DirectoryLock, LockError> acquire_lock(const Lock& lock) const override;
  /// Subscribes `callback` and starts the watcher thread on the first call.
  [[nodiscard]] Result<WatchHandle> watch(WatchCallback callback) const override;

 private:
  explicit MmapDirectory(std::shared_ptr<MmapDirectoryInner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<MmapDirectoryInner> inner_;
};

}  // namespace sarvik
