#pragma once
// `ManagedDirectory`: the `Directory` the index works through. It wraps
// another directory, appends the footer to every file written with
// `open_write` (and checks it on `open_read`), records every file name it
// writes in ".managed.json", and garbage-collects recorded files the index no
// longer uses. Files it did not write are never deleted.

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <shared_mutex>
#include <vector>

#include "sarvik/directory/directory.hpp"

namespace sarvik {

/// The managed file list; written whole with `atomic_write`, no footer.
/// Never destroyed, like META_FILEPATH.
inline const std::filesystem::path& MANAGED_FILEPATH = *new const std::filesystem::path{".managed.json"};

/// The relative paths of every file written through a managed directory.
struct MetaInformation {
  std::set<std::filesystem::path> managed_paths;
};

/// What a garbage collection did.
struct GarbageCollectionResult {
  /// Deleted, or found already missing; they left the managed list.
  std::vector<std::filesystem::path> deleted_paths;
  /// Whose deletion failed; they stay managed and are tried again next time.
  std::vector<std::filesystem::path> undeletable_paths;
};

/// Answers the set of relative paths still in use (called once per collection).
using LivingFilesFn = std::function<std::set<std::filesystem::path>()>;

/// A directory that manages the files it writes. Copies share one managed set.
class ManagedDirectory final : public Directory {
 public:
  /// Wraps `directory`, reading ".managed.json" if present. A list that is not
  /// a JSON array of strings, or that names anything but a plain file name
  /// (empty, "/", ".", "..", NUL), is `DataCorruption` for ".managed.json".
  /// Writes nothing.
  [[nodiscard]] static Result<ManagedDirectory> wrap(std::unique_ptr<Directory> directory);

  ManagedDirectory(const ManagedDirectory& other);
  ManagedDirectory(ManagedDirectory&&) noexcept = default;
  ManagedDirectory& operator=(const ManagedDirectory&) = delete;
  ManagedDirectory& operator=(ManagedDirectory&&) = delete;

  /// Deletes every managed file that `get_living_files` does not name, under
  /// the meta lock (blocking). A lock that cannot be taken is `LockFailure`
  /// and deletes nothing. Deleted and missing files leave the list, which is
  /// then saved; undeletable ones stay. Then deletes the temporary files that
  /// atomic writes of a process that died left behind
  /// (`delete_stale_temp_files`); they count in the result too.
  [[nodiscard]] Result<GarbageCollectionResult> garbage_collect(const LivingFilesFn& get_living_files) const;

  /// A copy of the managed set.
  [[nodiscard]] std::set<std::filesystem::path> list_managed_files() const;

  [[nodiscard]] std::unique_ptr<Directory> box_clone() const override;
  [[nodiscard]] std::string debug_string() const override;
  /// The body without its footer.
  [[nodiscard]] std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const override;
  /// The inner file's body: a bad footer is `IoError`, a version outside 4..6
  /// is `IncompatibleIndex`. The checksum is not verified.
  [[nodiscard]] std::expected<common::FileSlice, OpenReadError> open_read(
      const std::filesystem::path& path) const override;
  /// The inner delete; the managed set is not changed.
  [[nodiscard]] std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const override;
  [[nodiscard]] std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const override;
  /// Records the name first (saving the list, and syncing the folder for the
  /// very first name), then opens the inner file behind a `FooterProxy`. When
  /// the inner open fails, a name this call added is removed again.
  [[nodiscard]] std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& path) const override;
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, OpenReadError> atomic_read(
      const std::filesystem::path& path) const override;
  /// Records the name, then the inner atomic write (no footer); a name this
  /// call added is removed again when the write fails.
  [[nodiscard]] common::IoResult<void> atomic_write(const std::filesystem::path& path,
                                                    common::ByteSpan data) const override;
  /// The inner directory's.
  [[nodiscard]] common::IoResult<StaleTempFiles> delete_stale_temp_files() const override;
  [[nodiscard]] common::IoResult<void> sync_directory() const override;
  [[nodiscard]] std::expected<DirectoryLock, LockError> acquire_lock(const Lock& lock) const override;
  [[nodiscard]] Result<WatchHandle> watch(WatchCallback callback) const override;

 private:
  struct SharedMeta {
    mutable std::shared_mutex lock;
    MetaInformation info;
  };

  ManagedDirectory(std::unique_ptr<Directory> directory, std::shared_ptr<SharedMeta> meta)
      : directory_(std::move(directory)), meta_informations_(std::move(meta)) {}

  /// Adds `path` to the set and saves the list when it is new; answers
  /// whether this call added it.
  [[nodiscard]] common::IoResult<bool> register_file_as_managed(const std::filesystem::path& path) const;
  /// Takes back a name this directory registered but never created.
  void unregister_file(const std::filesystem::path& path) const;
  /// `unregister_file` with the write lock already held.
  void drop_managed_path_locked(const std::filesystem::path& path) const;

  std::unique_ptr<Directory> directory_;
  std::shared_ptr<SharedMeta> meta_informations_;
};

}  // namespace sarvik
