/*
 * Serves a folder on disk as a `Directory`. Reads go through shared read-only memory maps, cached
 * per full path as weak references, so concurrent readers of one file share a single map and it is
 * unmapped once the last reader lets go. Plain writes create new files exclusively. Atomic writes
 * go through a randomly named temporary file beside the target, which is synced, renamed over the
 * target, and then the folder is synced. One process-wide set of in-flight temporary paths, under
 * one mutex, is shared by atomic writes and the stale-file sweep, so the sweep skips files a write
 * still uses. Locks are flock(2) on a lock file.
 */
#include "sarvik/directory/mmap_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string_view>

#include "directory/file_watcher.hpp"
#include "directory/os_file.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/core/log.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kMmapDirectoryLog = "sarvik::directory::mmap_directory";
/// Mode of files the directory creates, before the process's umask.
constexpr mode_t kNewFileMode = 0666;
/// Mode of the temporary file of an atomic write (and so of the file it becomes).
constexpr mode_t kAtomicWriteMode = 0600;
/// The temporary file of an atomic write is named ".tmp" followed by this
/// many characters drawn from `kTempNameAlphabet`.
constexpr std::string_view kTempNamePrefix = ".tmp";
constexpr std::size_t kTempNameRandomLen = 6;
// 62 characters over 6 places gives 62^6, about 56.8 billion, possible names.
constexpr std::string_view kTempNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The message string is built only when logging is enabled, so disabled logging costs no
// concatenation.
void log_debug(std::string_view prefix, const std::filesystem::path& path) {
  if (log::enabled()) log::emit(log::Level::Debug, kMmapDirectoryLog, std::string(prefix) + path_debug(path));
}

std::string random_temp_name() {
  // Seeded once per thread from the system's random source, so threads draw names without sharing
  // or locking a generator.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTempNameAlphabet.size() - 1);
  std::string name(kTempNamePrefix);
  for (std::size_t i = 0; i < kTempNameRandomLen; ++i) name.push_back(kTempNameAlphabet[pick(rng)]);
  return name;
}

/// Whether `name` is one `random_temp_name` could draw.
bool is_atomic_write_temp_name(std::string_view name) {
  // For example ".tmpA1b2C3" has length 10 = 4 + 6 and passes this check; the alphabet test then
  // rejects names such as ".tmp-abcde".
  if (name.size() != kTempNamePrefix.size() + kTempNameRandomLen || !name.starts_with(kTempNamePrefix)) return false;
  return std::ranges::all_of(name.substr(kTempNamePrefix.size()),
                             [](char c) { return kTempNameAlphabet.find(c) != std::string_view::npos; });
}

bool is_not_found(const common::IoError& e) { return e.raw_os_error() == ENOENT; }

/// The temporary files (full paths) of the atomic writes under way in this
/// process, over every `MmapDirectory`: a sweep of stale temporary files
/// leaves them alone. Never destroyed: a detached thread may still write
/// while the process runs its exit handlers.
struct InFlightTemps {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
};

InFlightTemps& in_flight_temps() {
  static InFlightTemps& temps = *new InFlightTemps();
  return temps;
}

/// One atomic write's claim on its temporary name, given up when it goes.
class InFlightTemp {
 public:
  InFlightTemp() = default;
  InFlightTemp(const InFlightTemp&) = delete;
  InFlightTemp& operator=(const InFlightTemp&) = delete;
  ~InFlightTemp() { release(); }

  /// Claims `path`; false when another atomic write of this process holds it.
  [[nodiscard]] bool claim(const std::filesystem::path& path) {
    // Any earlier claim is given up first, so one `InFlightTemp` holds at most one path at a time.
    release();
    InFlightTemps& temps = in_flight_temps();
    std::lock_guard lock(temps.mutex);
    // `insert` reports false when the path is already in the set, that is, held by another write.
    if (!temps.paths.insert(path).second) return false;
    path_ = path;
    return true;
  }

  void release() {
    // An empty path means no claim is held, so calling `release` twice, or from the destructor
    // after an explicit call, does nothing.
    if (path_.empty()) return;
    InFlightTemps& temps = in_flight_temps();
    std::lock_guard lock(temps.mutex);
    temps.paths.erase(path_);
    path_.clear();
  }

 private:
  std::filesystem::path path_;
};

/// The plain file behind a `WritePtr`: writes go straight to the file,
/// termination syncs data and metadata, the file closes when the writer goes.
class SafeFileWriter final : public common::TerminatingWrite {
 public:
  explicit SafeFileWriter(os::FileDescriptor file) : file_(std::move(file)) {}

  [[nodiscard]] common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    // This may accept fewer bytes than given; the caller of `write` sees the count and must loop.
    return os::write_some(file_.get(), bytes);
  }
  // Nothing is buffered here, so there is nothing to push out.
  [[nodiscard]] common::IoResult<void> flush() override { return {}; }
  [[nodiscard]] common::IoResult<void> terminate_ref() override { return os::full_sync(file_.get()); }

 private:
  os::FileDescriptor file_;
};

/// Holds an flock(2) lock: closing the file releases it.
class ReleaseLockFile final : public LockGuard {
 public:
  ReleaseLockFile(os::FileDescriptor file, std::filesystem::path path)
      : file_(std::move(file)), path_(std::move(path)) {}
  ~ReleaseLockFile() override {
    log_debug("Releasing lock ", path_);
    // Closing the descriptor drops the flock(2) lock taken in `acquire_lock`, so the lock lasts
    // exactly as long as this guard.
    file_.reset();
  }

 private:
  os::FileDescriptor file_;
  std::filesystem::path path_;
};

}  // namespace

struct MmapDirectoryInner {
  explicit MmapDirectoryInner(std::filesystem::path root)
      : root_path(std::move(root)), watcher(root_path / META_FILEPATH) {}

  std::filesystem::path root_path;
  // Guards `mmap_cache`; `get_file_handle` holds it across lookup, mapping and insertion.
  std::mutex mmap_cache_mutex;
  /// Full path -> the live map of that file; the cache never keeps a map alive.
  std::map<std::filesystem::path, std::weak_ptr<const os::Mapping>> mmap_cache;
  FileWatcher watcher;
};

// A path that stat cannot reach is reported as DoesNotExist. The root is then canonicalised and
// checked again, so a symbolic link to a folder is accepted and stored as the resolved folder.
std::expected<MmapDirectory, OpenDirectoryError> MmapDirectory::open(const std::filesystem::path& directory_path) {
  if (!os::stat_path(directory_path)) {
    return std::unexpected(OpenDirectoryError{OpenDirectoryError::DoesNotExist{directory_path}});
  }
  auto canonical = os::canonical_path(directory_path);
  if (!canonical) {
    return std::unexpected(
        OpenDirectoryError{OpenDirectoryError::IoError{share_io_error(canonical.error()), directory_path}});
  }
  auto st = os::stat_path(*canonical);
  if (!st || !st->is_directory) {
    return std::unexpected(OpenDirectoryError{OpenDirectoryError::NotADirectory{directory_path}});
  }
  // The root is canonical, so cache keys built from it name one file by one path.
  return MmapDirectory(std::make_shared<MmapDirectoryInner>(std::move(*canonical)));
}

const std::filesystem::path& MmapDirectory::root_path() const { return inner_->root_path; }

std::unique_ptr<Directory> MmapDirectory::box_clone() const { return std::make_unique<MmapDirectory>(*this); }

std::string MmapDirectory::debug_string() const { return "MmapDirectory(" + path_debug(inner_->root_path) + ")"; }

std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> MmapDirectory::get_file_handle(
    const std::filesystem::path& path) const {
  log_debug("Open Read ", path);
  const std::filesystem::path full = inner_->root_path / path;
  auto io_failure = [&](const common::IoError& e) {
    return std::unexpected(OpenReadError{OpenReadError::IoError{share_io_error(e), full}});
  };

  // Held over the whole lookup and mapping, so two readers of the same uncached file cannot both
  // map it.
  std::lock_guard lock(inner_->mmap_cache_mutex);
  std::shared_ptr<const os::Mapping> mapping;
  if (auto it = inner_->mmap_cache.find(full); it != inner_->mmap_cache.end()) {
    // `lock` yields null once every handle to the map is gone; that stale entry is dropped here,
    // but only when the same path is read again.
    mapping = it->second.lock();
    if (!mapping) inner_->mmap_cache.erase(it);
  }
  if (!mapping) {
    auto file = os::open_file(full, O_RDONLY);
    if (!file) {
      if (is_not_found(file.error())) {
        return std::unexpected(OpenReadError{OpenReadError::FileDoesNotExist{full}});
      }
      return io_failure(file.error());
    }
    auto st = os::stat_fd(file->get());
    if (!st) return io_failure(st.error());
    // mmap(2) rejects a zero length, so an empty file gets empty bytes and is never cached.
    if (st->size == 0) return std::make_shared<const common::OwnedBytes>();
    // The map covers the size seen now; a file of 4096 bytes yields a 4096-byte map.
    auto mapped = os::map_read_only(file->get(), static_cast<std::size_t>(st->size));
    if (!mapped) return io_failure(mapped.error());
    mapping = std::move(*mapped);
    inner_->mmap_cache[full] = mapping;
  }
  std::span<const std::uint8_t> bytes(mapping->data(), mapping->len());
  // The returned bytes own a reference to the mapping, which keeps it mapped while any handle
  // lives; the cache's weak reference never does.
  return std::make_shared<const common::OwnedBytes>(std::shared_ptr<const void>(mapping), bytes);
}

std::expected<void, DeleteError> MmapDirectory::delete_file(const std::filesystem::path& path) const {
  auto removed = os::remove_file(inner_->root_path / path);
  if (removed) return {};
  // Errors here name the path as given, not the full path `get_file_handle` reports.
  if (is_not_found(removed.error())) return std::unexpected(DeleteError{DeleteError::FileDoesNotExist{path}});
  return std::unexpected(DeleteError{DeleteError::IoError{share_io_error(removed.error()), path}});
}

std::expected<bool, OpenReadError> MmapDirectory::exists(const std::filesystem::path& path) const {
  auto st = os::stat_path(inner_->root_path / path);
  // Any entry counts, a folder included. ENOENT means absent, and other failures such as a
  // permission error are returned as errors.
  if (st) return true;
  if (is_not_found(st.error())) return false;
  return std::unexpected(OpenReadError{OpenReadError::IoError{share_io_error(st.error()), path}});
}

std::expected<WritePtr, OpenWriteError> MmapDirectory::open_write(const std::filesystem::path& path) const {
  log_debug("Open Write ", path);
  // O_EXCL makes opening fail if the file exists, so an existing file is never truncated; EEXIST
  // becomes FileAlreadyExists.
  auto file = os::open_file(inner_->root_path / path, O_WRONLY | O_CREAT | O_EXCL, kNewFileMode);
  if (!file) {
    if (file.error().raw_os_error() == EEXIST) {
      return std::unexpected(OpenWriteError{OpenWriteError::FileAlreadyExists{path}});
    }
    return std::unexpected(OpenWriteError{OpenWriteError::IoError{share_io_error(file.error()), path}});
  }
  return make_write_ptr(std::make_unique<SafeFileWriter>(std::move(*file)));
}

std::expected<std::vector<std::uint8_t>, OpenReadError> MmapDirectory::atomic_read(
    const std::filesystem::path& path) const {
  auto io_failure = [&](const common::IoError& e) {
    return std::unexpected(OpenReadError{OpenReadError::IoError{share_io_error(e), path}});
  };
  auto file = os::open_file(inner_->root_path / path, O_RDONLY);
  if (!file) {
    if (is_not_found(file.error())) return std::unexpected(OpenReadError{OpenReadError::FileDoesNotExist{path}});
    return io_failure(file.error());
  }
  // Readers see either the old or the new file as a whole, because `atomic_write` only ever
  // replaces the target by rename.
  auto content = os::read_to_end(file->get());
  if (!content) return io_failure(content.error());
  return std::move(*content);
}

common::IoResult<void> MmapDirectory::atomic_write(const std::filesystem::path& path, common::ByteSpan data) const {
  log_debug("Atomic Write ", path);
  const std::filesystem::path full = inner_->root_path / path;
  const std::filesystem::path parent = full.parent_path();
  // A path such as "meta/" has no filename and is refused here, before any file is made.
  if (parent.empty() || !full.has_filename()) {
    return std::unexpected(common::IoError::custom(
        common::IoErrorKind::InvalidInput, "Path " + path_debug(full) + " does not have parent directory."));
  }
  std::filesystem::path temp_path;
  os::FileDescriptor temp;
  // Claimed before the file exists and given up once it is renamed or
  // removed, so that a sweep of stale temporary files never takes it.
  InFlightTemp claim;
  // Loops until a name is both claimed in this process and created on disk. A name another write
  // holds is skipped without touching the disk. EEXIST, such as a file left by an earlier run,
  // draws again; any other error returns, and the claim is released by its destructor.
  for (;;) {
    temp_path = parent / random_temp_name();
    if (!claim.claim(temp_path)) continue;
    // The temporary file sits in the target's folder, so the rename stays within one filesystem
    // and replaces the target in one step.
    auto file = os::open_file(temp_path, O_WRONLY | O_CREAT | O_EXCL, kAtomicWriteMode);
    if (file) {
      temp = std::move(*file);
      break;
    }
    if (file.error().raw_os_error() != EEXIST) return std::unexpected(file.error());
  }
  // Writing, syncing and renaming run in one lambda, so a failure at any step reaches the single
  // cleanup below.
  common::IoResult<void> written = [&]() -> common::IoResult<void> {
    while (!data.empty()) {
      auto n = os::write_some(temp.get(), data);
      if (!n) return std::unexpected(n.error());
      // A write that accepts zero bytes would otherwise loop forever.
      if (*n == 0) return std::unexpected(common::IoError::write_zero());
      data = data.subspan(*n);
    }
    // Data is synced before the rename, so after a crash the target never names a file with
    // missing content.
    if (auto r = os::full_sync(temp.get()); !r) return r;
    temp.reset();
    return os::rename_file(temp_path, full);
  }();
  if (!written) {
    // Removal errors are ignored because the write's error is what is returned. If the rename
    // failed, the target is unchanged.
    temp.reset();
    (void)os::remove_file(temp_path);
    return written;
  }
  // The rename is durable only once the folder is synced: without this, a
  // commit reported as done could be lost at a power cut.
  auto dir = os::open_file(parent, O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(dir.error());
  return os::full_sync(dir->get());
}

// Only regular files directly in the root folder are scanned; only names of the temporary-name
// shape are candidates.
common::IoResult<StaleTempFiles> MmapDirectory::delete_stale_temp_files() const {
  auto names = os::list_regular_files(inner_->root_path);
  if (!names) return std::unexpected(names.error());
  StaleTempFiles result;
  InFlightTemps& temps = in_flight_temps();
  for (const std::string& name : *names) {
    if (!is_atomic_write_temp_name(name)) continue;
    const std::filesystem::path full = inner_->root_path / name;
    // Held over the removal, so no atomic write claims the name meanwhile.
    std::lock_guard lock(temps.mutex);
    // A path still claimed by an atomic write of this process is left alone.
    if (temps.paths.contains(full)) continue;
    auto removed = os::remove_file(full);
    if (removed) {
      result.deleted_paths.emplace_back(name);
    } else if (!is_not_found(removed.error())) {
      result.undeletable_paths.emplace_back(name);
    }
  }
  return result;
}

common::IoResult<void> MmapDirectory::sync_directory() const {
  auto dir = os::open_file(inner_->root_path, O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(dir.error());
  return os::full_sync(dir->get());
}

// O_CREAT without O_EXCL reuses a lock file left from earlier runs. The file's existence means
// nothing; only the flock(2) lock excludes.
std::expected<DirectoryLock, LockError> MmapDirectory::acquire_lock(const Lock& lock) const {
  auto file = os::open_file(inner_->root_path / lock.filepath, O_WRONLY | O_CREAT, kNewFileMode);
  if (!file) return std::unexpected(LockError{LockError::IoError{share_io_error(file.error())}});
  if (auto locked = os::lock_exclusive(file->get(), lock.is_blocking); !locked) {
    if (lock.is_blocking) return std::unexpected(LockError{LockError::IoError{share_io_error(locked.error())}});
    // In non-blocking mode, any failure of the lock call, not only a held lock, is reported as
    // busy.
    return std::unexpected(LockError{LockError::LockBusy{}});
  }
  return DirectoryLock(std::make_unique<ReleaseLockFile>(std::move(*file), lock.filepath));
}

Result<WatchHandle> MmapDirectory::watch(WatchCallback callback) const {
  return inner_->watcher.watch(std::move(callback));
}

}  // namespace sarvik
