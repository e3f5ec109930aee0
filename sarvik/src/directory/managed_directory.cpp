/*
 * Wraps another directory so that every file it writes is recorded in a persisted list and carries
 * a footer, and so that recorded files no longer in use can be deleted. The list lives in memory
 * behind a reader-writer lock shared by all copies of the directory. It is rewritten through the
 * inner directory's atomic_write on each change. Writes register the name first and take it back
 * if the write cannot start, while reads strip and check the footer. garbage_collect deletes
 * listed names the caller reports as not living, plus stale temporary files, and then rewrites the
 * list.
 */
#include "sarvik/directory/managed_directory.hpp"

#include <mutex>
#include <string>

#include "corvel/debug_quote.hpp"
#include "corvel/json.hpp"
#include "corvel/json_record.hpp"
#include "corvel/utf8.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/directory/footer.hpp"
#include "sarvik/core/log.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kManagedDirectoryLog = "sarvik::directory::managed_directory";

using corvel::json::Error;

/// Reads the managed list: a JSON array of path strings.
std::expected<std::vector<std::string>, Error> read_managed_list(corvel::json::Reader& reader) {
  // Fails on any element that is not a string.
  std::vector<std::string> names;
  auto read = corvel::json::read_elements(reader, "a sequence", [&]() -> std::expected<void, Error> {
    auto name = reader.read_string("path string");
    if (!name) return std::unexpected(name.error());
    names.push_back(std::move(*name));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return names;
}

/// The managed list from the whole text of the list file.
std::expected<std::vector<std::string>, Error> parse_managed_list(std::string_view text) {
  return corvel::json::read_text(text, corvel::json::NullWord::Null, read_managed_list);
}

/// A name this directory could have written: one plain entry of the root
/// folder. Anything else must never be joined to the root and deleted.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

/// Layout of ".managed.json": a compact JSON array of the managed paths, then "\n".
common::IoResult<void> save_managed_paths(const Directory& directory, const MetaInformation& info) {
  // Every path is checked for valid UTF-8 before anything is written, so a failing path leaves the
  // stored list untouched.
  std::string text = "[";
  bool first = true;
  for (const auto& path : info.managed_paths) {
    if (!corvel::is_valid_utf8(path.native())) {
      return std::unexpected(common::IoError::invalid_data("path contains invalid UTF-8 characters"));
    }
    if (!first) text += ',';
    first = false;
    text += corvel::json::write_string(path.native());
  }
  text += "]\n";
  return directory.atomic_write(MANAGED_FILEPATH,
                                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace

// A missing list starts an empty set. A list that fails to parse, or that holds any name that is
// not a plain file name, makes the whole wrap fail as data corruption.
Result<ManagedDirectory> ManagedDirectory::wrap(std::unique_ptr<Directory> directory) {
  auto meta = std::make_shared<SharedMeta>();
  auto data = directory->atomic_read(MANAGED_FILEPATH);
  if (data) {
    const std::string text =
        corvel::to_lossy_utf8(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    auto names = parse_managed_list(text);
    if (!names) {
      return std::unexpected(SarvikError::data_corruption(DataCorruption(
          MANAGED_FILEPATH, "Managed file cannot be deserialized: " + names.error().debug() + ". ")));
    }
    for (auto& name : *names) {
      if (!is_plain_file_name(name)) {
        return std::unexpected(SarvikError::data_corruption(DataCorruption(
            MANAGED_FILEPATH, "Managed file lists a name that is not a plain file name: " +
                                  corvel::debug_quote(name) + ". ")));
      }
      meta->info.managed_paths.emplace(std::move(name));
    }
  } else {
    // I/O errors and incompatible-index errors are passed on as their own error kinds.
    const OpenReadError& error = data.error();
    if (const auto* io = std::get_if<OpenReadError::IoError>(&error.value)) {
      return std::unexpected(SarvikError::open_read_error(OpenReadError{*io}));
    }
    if (const auto* inc = std::get_if<OpenReadError::IncompatibleIndex>(&error.value)) {
      return std::unexpected(SarvikError::incompatible_index(inc->incompatibility));
    }
    // FileDoesNotExist: nothing managed yet.
  }
  return ManagedDirectory(std::move(directory), std::move(meta));
}

// A copy gets its own clone of the inner directory but shares the list and its lock, so
// registrations made through any copy are seen by all.
ManagedDirectory::ManagedDirectory(const ManagedDirectory& other)
    : directory_(other.directory_->box_clone()), meta_informations_(other.meta_informations_) {}

// Returns true only when this call added the name; callers use that to decide whether a failed
// write must take the name back.
common::IoResult<bool> ManagedDirectory::register_file_as_managed(const std::filesystem::path& path) const {
  const std::string& text = path.native();
  // Lock files, the list itself and temporary files are never managed.
  if (corvel::is_valid_utf8(text) && !text.empty() && text.front() == '.') return false;
  std::unique_lock lock(meta_informations_->lock);
  auto& paths = meta_informations_->info.managed_paths;
  // A name that is already listed returns false without rewriting the list.
  if (!paths.insert(path).second) return false;
  common::IoResult<void> recorded = save_managed_paths(*directory_, meta_informations_->info);
  // The directory is synced only when the list has just gained its first name.
  if (recorded && paths.size() == 1) recorded = directory_->sync_directory();
  if (!recorded) {
    // The file is not created after a failed registration, so the name must
    // not stay behind for a later collection to delete.
    drop_managed_path_locked(path);
    return std::unexpected(recorded.error());
  }
  return true;
}

// Callers must hold the lock exclusively. A name that is not in the list changes nothing. A failed
// save is only logged, which leaves memory and disk apart until the next save.
void ManagedDirectory::drop_managed_path_locked(const std::filesystem::path& path) const {
  if (meta_informations_->info.managed_paths.erase(path) == 0) return;
  if (auto saved = save_managed_paths(*directory_, meta_informations_->info); !saved) {
    log::emit(log::Level::Error, kManagedDirectoryLog,
              "Failed to save the managed file list after dropping " + path_debug(path) + ": " +
                  saved.error().debug_string());
  }
}

void ManagedDirectory::unregister_file(const std::filesystem::path& path) const {
  std::unique_lock lock(meta_informations_->lock);
  drop_managed_path_locked(path);
}

// Runs in three phases: it chooses candidates under the locks, deletes them without the list lock,
// and then removes the deleted names from the list under the exclusive lock.
Result<GarbageCollectionResult> ManagedDirectory::garbage_collect(const LivingFilesFn& get_living_files) const {
  log::emit(log::Level::Info, kManagedDirectoryLog, "Garbage collect");
  std::vector<std::filesystem::path> candidates;
  {
    // The META_LOCK directory lock is taken after the list's shared lock; failing to get it aborts
    // the collection before anything is deleted.
    std::shared_lock read_lock(meta_informations_->lock);
    auto meta_lock = directory_->acquire_lock(META_LOCK);
    if (!meta_lock) {
      log::emit(log::Level::Error, kManagedDirectoryLog, "Failed to acquire lock for GC");
      return std::unexpected(SarvikError::lock_failure(std::move(meta_lock.error()), std::nullopt));
    }
    // The shared lock blocks registration while the living files are fetched, so no name can be
    // added between this snapshot and the scan of the list.
    const std::set<std::filesystem::path> living = get_living_files();
    for (const auto& path : meta_informations_->info.managed_paths) {
      if (!living.contains(path)) candidates.push_back(path);
    }
    // The meta lock is released before the read lock (declaration order).
  }

  GarbageCollectionResult result;
  for (auto& path : candidates) {
    auto deleted = directory_->delete_file(path);
    if (deleted) {
      log::emit(log::Level::Info, kManagedDirectoryLog, "Deleted " + path_debug(path));
      result.deleted_paths.push_back(std::move(path));
    } else if (std::holds_alternative<DeleteError::FileDoesNotExist>(deleted.error().value)) {
      result.deleted_paths.push_back(std::move(path));
    } else {
      log::emit(log::Level::Error, kManagedDirectoryLog, "Failed to delete " + path_debug(path));
      result.undeletable_paths.push_back(std::move(path));
    }
  }

  // What atomic writes of a process that died left behind: their names are
  // never managed, so nothing else would ever delete them.
  if (auto stale = directory_->delete_stale_temp_files(); stale) {
    for (auto& path : stale->deleted_paths) {
      log::emit(log::Level::Info, kManagedDirectoryLog, "Deleted " + path_debug(path));
      result.deleted_paths.push_back(std::move(path));
    }
    for (auto& path : stale->undeletable_paths) {
      log::emit(log::Level::Error, kManagedDirectoryLog, "Failed to delete " + path_debug(path));
      result.undeletable_paths.push_back(std::move(path));
    }
  } else {
    log::emit(log::Level::Error, kManagedDirectoryLog,
              "Failed to look for stale temporary files: " + stale.error().debug_string());
  }

  // Stale temporary names were never listed, so erasing them does nothing. The directory is synced
  // before the list is rewritten. If nothing was deleted, the list stays as it was.
  if (!result.deleted_paths.empty()) {
    std::unique_lock write_lock(meta_informations_->lock);
    for (const auto& path : result.deleted_paths) meta_informations_->info.managed_paths.erase(path);
    if (auto synced = directory_->sync_directory(); !synced) return std::unexpected(SarvikError(synced.error()));
    if (auto saved = save_managed_paths(*directory_, meta_informations_->info); !saved) {
      return std::unexpected(SarvikError(saved.error()));
    }
  }
  return result;
}

std::set<std::filesystem::path> ManagedDirectory::list_managed_files() const {
  std::shared_lock lock(meta_informations_->lock);
  return meta_informations_->info.managed_paths;
}

std::unique_ptr<Directory> ManagedDirectory::box_clone() const { return std::make_unique<ManagedDirectory>(*this); }

// Tries the lock without waiting, so it never blocks on a writer; a held lock prints as locked.
std::string ManagedDirectory::debug_string() const {
  std::string meta;
  std::shared_lock lock(meta_informations_->lock, std::try_to_lock);
  if (lock.owns_lock()) {
    meta = "RwLock { data: MetaInformation { managed_paths: {";
    bool first = true;
    for (const auto& path : meta_informations_->info.managed_paths) {
      if (!first) meta += ", ";
      first = false;
      meta += path_debug(path);
    }
    meta += "} }, poisoned: false, .. }";
  } else {
    meta = "RwLock { data: <locked>, poisoned: false, .. }";
  }
  return "ManagedDirectory { directory: " + directory_->debug_string() + ", meta_informations: " + meta + " }";
}

// Goes through open_read, so the handle covers only the body, after the footer's format check.
std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> ManagedDirectory::get_file_handle(
    const std::filesystem::path& path) const {
  auto slice = open_read(path);
  if (!slice) return std::unexpected(std::move(slice.error()));
  return std::make_shared<const common::FileSlice>(std::move(*slice));
}

// A damaged footer is reported as an I/O error carrying the path. A readable footer of an
// unsupported format is reported as an incompatible index.
std::expected<common::FileSlice, OpenReadError> ManagedDirectory::open_read(const std::filesystem::path& path) const {
  auto file = directory_->open_read(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto split = Footer::extract_footer(*file);
  if (!split) {
    return std::unexpected(OpenReadError{OpenReadError::IoError{share_io_error(std::move(split.error())), path}});
  }
  auto& [footer, body] = *split;
  if (auto compatible = footer.is_compatible(); !compatible) {
    return std::unexpected(OpenReadError{OpenReadError::IncompatibleIndex{std::move(compatible.error())}});
  }
  return std::move(body);
}

std::expected<void, DeleteError> ManagedDirectory::delete_file(const std::filesystem::path& path) const {
  return directory_->delete_file(path);
}

std::expected<bool, OpenReadError> ManagedDirectory::exists(const std::filesystem::path& path) const {
  return directory_->exists(path);
}

// The name is registered before the inner file is opened; if registration fails, nothing is
// opened.
std::expected<WritePtr, OpenWriteError> ManagedDirectory::open_write(const std::filesystem::path& path) const {
  auto registered = register_file_as_managed(path);
  if (!registered) {
    return std::unexpected(OpenWriteError{OpenWriteError::IoError{share_io_error(std::move(registered.error())), path}});
  }
  auto inner = directory_->open_write(path);
  if (!inner) {
    // Garbage collection must never delete a file of that name that this
    // directory did not write, so a name added by this call goes again.
    if (*registered) unregister_file(path);
    return std::unexpected(std::move(inner.error()));
  }
  // The returned writer must hold no buffered bytes before its inner writer is taken out and
  // wrapped in a FooterProxy, which gives the file its trailer on termination.
  common::check(inner->buffered_len() == 0, "buffer should be empty");
  auto proxy = std::make_unique<FooterProxy>(std::move(*inner).into_inner());
  return make_write_ptr(std::move(proxy));
}

std::expected<std::vector<std::uint8_t>, OpenReadError> ManagedDirectory::atomic_read(
    const std::filesystem::path& path) const {
  return directory_->atomic_read(path);
}

// Unlike open_write, this adds no footer, and atomic_read returns the bytes as they are stored.
common::IoResult<void> ManagedDirectory::atomic_write(const std::filesystem::path& path, common::ByteSpan data) const {
  auto registered = register_file_as_managed(path);
  if (!registered) return std::unexpected(registered.error());
  auto written = directory_->atomic_write(path, data);
  // As for `open_write`: a name this call added is taken back when the write failed.
  if (!written && *registered) unregister_file(path);
  return written;
}

common::IoResult<StaleTempFiles> ManagedDirectory::delete_stale_temp_files() const {
  return directory_->delete_stale_temp_files();
}

common::IoResult<void> ManagedDirectory::sync_directory() const { return directory_->sync_directory(); }

std::expected<DirectoryLock, LockError> ManagedDirectory::acquire_lock(const Lock& lock) const {
  return directory_->acquire_lock(lock);
}

Result<WatchHandle> ManagedDirectory::watch(WatchCallback callback) const {
  return directory_->watch(std::move(callback));
}

}  // namespace sarvik
