#pragma once
// `Directory`: the storage interface through which the engine reaches the
// files of one index folder. Implementations: `MmapDirectory` (a real folder)
// and `ManagedDirectory` (footers, managed file list, garbage collection).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sarvik/common/buffered_writer.hpp"
#include "sarvik/common/file_handle.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/core/directory_error.hpp"
#include "sarvik/directory/lock.hpp"
#include "sarvik/directory/watch_event_router.hpp"
#include "sarvik/core/error.hpp"

namespace sarvik {

/// The buffer of a `WritePtr`, in bytes.
inline constexpr std::size_t kWritePtrBufferLen = 8192;

/// The writer `open_write` returns: an 8192-byte buffered writer over the
/// file's own `TerminatingWrite`. It must be terminated (`terminate_ref`) to
/// finish the file; dropped unterminated, its buffered bytes still reach the
/// file, but the file is neither finished nor synced.
using WritePtr = common::BufferedWriter;

/// A new `WritePtr` over `inner`.
[[nodiscard]] inline WritePtr make_write_ptr(std::unique_ptr<common::TerminatingWrite> inner) {
  return WritePtr(kWritePtrBufferLen, std::move(inner));
}

/// The name of the index metadata file, watched for commits. Never
/// destroyed: detached threads (a reader reloading after a commit) may read
/// it while the process runs its exit handlers.
inline const std::filesystem::path& META_FILEPATH = *new const std::filesystem::path{"meta.json"};

/// What a sweep of stale temporary files did.
struct StaleTempFiles {
  std::vector<std::filesystem::path> deleted_paths;
  /// Whose deletion failed; a later sweep tries them again.
  std::vector<std::filesystem::path> undeletable_paths;
};

/// The storage interface. Paths are relative to the directory's root folder.
/// Every implementation is safe to use from several threads at once.
class Directory {
 public:
  virtual ~Directory() = default;

  /// A new directory sharing all state with this one (folder, caches,
  /// watcher, managed set).
  [[nodiscard]] virtual std::unique_ptr<Directory> box_clone() const = 0;
  /// "MmapDirectory(\"/root\")", "ManagedDirectory { directory: ..., meta_informations: ... }".
  [[nodiscard]] virtual std::string debug_string() const = 0;

  /// A handle on all readable bytes of the file.
  [[nodiscard]] virtual std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& path) const = 0;
  /// The readable bytes as a slice. Default: a `FileSlice` over `get_file_handle`.
  [[nodiscard]] virtual std::expected<common::FileSlice, OpenReadError> open_read(
      const std::filesystem::path& path) const;
  /// Removes the file; a missing file is `FileDoesNotExist`.
  [[nodiscard]] virtual std::expected<void, DeleteError> delete_file(const std::filesystem::path& path) const = 0;
  /// Whether the file exists; a test that cannot be made is `OpenReadError::IoError`.
  [[nodiscard]] virtual std::expected<bool, OpenReadError> exists(const std::filesystem::path& path) const = 0;
  /// A writer on a new file; an existing name is `FileAlreadyExists` and left untouched.
  [[nodiscard]] virtual std::expected<WritePtr, OpenWriteError> open_write(
      const std::filesystem::path& path) const = 0;
  /// The whole file, unchanged (no footer handling); a missing file is `FileDoesNotExist`.
  [[nodiscard]] virtual std::expected<std::vector<std::uint8_t>, OpenReadError> atomic_read(
      const std::filesystem::path& path) const = 0;
  /// Replaces the file whole, so readers see the old or the new content,
  /// never a mix; durable once it returns. No footer is added.
  [[nodiscard]] virtual common::IoResult<void> atomic_write(const std::filesystem::path& path,
                                                            common::ByteSpan data) const = 0;
  /// Deletes the temporary files that atomic writes left in the root folder
  /// when their process died before renaming them: files named exactly as
  /// `atomic_write` names them, and never one of an atomic write under way in
  /// this process. The caller makes sure no other process writes the folder
  /// (the index writer's lock). A root that cannot be listed is an error.
  /// Default: a directory whose atomic writes leave nothing behind.
  [[nodiscard]] virtual common::IoResult<StaleTempFiles> delete_stale_temp_files() const { return StaleTempFiles{}; }
  /// Makes the creation, renaming and removal of files in the root durable.
  [[nodiscard]] virtual common::IoResult<void> sync_directory() const = 0;
  /// Takes the lock; a held non-blocking lock fails at once with `LockBusy`.
  [[nodiscard]] virtual std::expected<DirectoryLock, LockError> acquire_lock(const Lock& lock) const = 0;
  /// Registers `callback` to run after each detected change of "meta.json";
  /// it stays registered while the returned handle lives.
  [[nodiscard]] virtual Result<WatchHandle> watch(WatchCallback callback) const = 0;
};

}  // namespace sarvik
