#pragma once
// Files held in memory: one written into a vector, and a directory of them:
// whole-file reads and writes, streamed writes of new files, reads through
// file handles, existence and removal.
// That is what the managed directory needs for its file list, and what the
// segment writer and reader need for a segment's files, without touching the
// disk. A lock is granted while no copy of the directory holds it and busy
// otherwise (never waited for); nothing is ever watched.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/directory/directory.hpp"

namespace corvel::fuzz {

/// A file written into a caller's vector, which outlives it.
class VectorFileWriter final : public sarvik::common::TerminatingWrite {
 public:
  explicit VectorFileWriter(std::vector<std::uint8_t>* out) : out_(out) {}
  [[nodiscard]] sarvik::common::IoResult<std::size_t> write(sarvik::common::ByteSpan bytes) override {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  [[nodiscard]] sarvik::common::IoResult<void> flush() override { return {}; }
  [[nodiscard]] sarvik::common::IoResult<void> terminate_ref() override { return {}; }

 private:
  std::vector<std::uint8_t>* out_;
};

/// The writer of a `MemoryDirectory` file: appends to the file of its name
/// (made again if it was removed meanwhile).
class MemoryFileWriter final : public sarvik::common::TerminatingWrite {
 public:
  using Files = std::map<std::filesystem::path, std::vector<std::uint8_t>>;

  MemoryFileWriter(std::shared_ptr<Files> files, std::shared_ptr<std::mutex> mutex, std::filesystem::path path)
      : files_(std::move(files)), mutex_(std::move(mutex)), path_(std::move(path)) {}

  [[nodiscard]] sarvik::common::IoResult<std::size_t> write(sarvik::common::ByteSpan bytes) override {
    std::lock_guard lock(*mutex_);
    auto& file = (*files_)[path_];
    file.insert(file.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  [[nodiscard]] sarvik::common::IoResult<void> flush() override { return {}; }
  [[nodiscard]] sarvik::common::IoResult<void> terminate_ref() override { return {}; }

 private:
  std::shared_ptr<Files> files_;
  std::shared_ptr<std::mutex> mutex_;
  std::filesystem::path path_;
};

class MemoryDirectory final : public sarvik::Directory {
 public:
  using Files = MemoryFileWriter::Files;

  MemoryDirectory()
      : files_(std::make_shared<Files>()),
        mutex_(std::make_shared<std::mutex>()),
        held_locks_(std::make_shared<std::set<std::filesystem::path>>()) {}

  /// The files, shared by every copy of this directory. Changing them while
  /// the directory is in use by another thread is the caller's business.
  [[nodiscard]] const std::shared_ptr<Files>& files() const { return files_; }

  [[nodiscard]] std::unique_ptr<sarvik::Directory> box_clone() const override {
    return std::make_unique<MemoryDirectory>(*this);
  }
  [[nodiscard]] std::string debug_string() const override { return "MemoryDirectory"; }

  [[nodiscard]] std::expected<std::shared_ptr<const sarvik::common::FileHandle>, sarvik::OpenReadError>
  get_file_handle(const std::filesystem::path& path) const override {
    auto bytes = atomic_read(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return std::make_shared<const sarvik::common::OwnedBytes>(std::move(*bytes));
  }
  [[nodiscard]] std::expected<void, sarvik::DeleteError> delete_file(const std::filesystem::path& path) const override {
    std::lock_guard lock(*mutex_);
    if (files_->erase(path) == 0) return std::unexpected(sarvik::DeleteError{sarvik::DeleteError::FileDoesNotExist{path}});
    return {};
  }
  [[nodiscard]] std::expected<bool, sarvik::OpenReadError> exists(const std::filesystem::path& path) const override {
    std::lock_guard lock(*mutex_);
    return files_->contains(path);
  }
  /// A new empty file of that name, then the writer's bytes appended to it as
  /// they are written out.
  [[nodiscard]] std::expected<sarvik::WritePtr, sarvik::OpenWriteError> open_write(
      const std::filesystem::path& path) const override {
    std::lock_guard lock(*mutex_);
    if (!files_->try_emplace(path).second) {
      return std::unexpected(sarvik::OpenWriteError{sarvik::OpenWriteError::FileAlreadyExists{path}});
    }
    return sarvik::make_write_ptr(std::make_unique<MemoryFileWriter>(files_, mutex_, path));
  }
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, sarvik::OpenReadError> atomic_read(
      const std::filesystem::path& path) const override {
    std::lock_guard lock(*mutex_);
    const auto it = files_->find(path);
    if (it == files_->end()) return std::unexpected(sarvik::OpenReadError{sarvik::OpenReadError::FileDoesNotExist{path}});
    return it->second;
  }
  [[nodiscard]] sarvik::common::IoResult<void> atomic_write(const std::filesystem::path& path,
                                                            sarvik::common::ByteSpan data) const override {
    std::lock_guard lock(*mutex_);
    (*files_)[path].assign(data.begin(), data.end());
    return {};
  }
  [[nodiscard]] sarvik::common::IoResult<void> sync_directory() const override { return {}; }
  [[nodiscard]] std::expected<sarvik::DirectoryLock, sarvik::LockError> acquire_lock(
      const sarvik::Lock& lock) const override {
    std::lock_guard guard(*mutex_);
    if (!held_locks_->insert(lock.filepath).second) {
      return std::unexpected(sarvik::LockError{sarvik::LockError::LockBusy{}});
    }
    return sarvik::DirectoryLock(std::make_unique<HeldLock>(held_locks_, mutex_, lock.filepath));
  }
  [[nodiscard]] sarvik::Result<sarvik::WatchHandle> watch(sarvik::WatchCallback) const override {
    return sarvik::WatchHandle::empty();
  }

 private:
  // Releases its lock when dropped.
  class HeldLock final : public sarvik::LockGuard {
   public:
    HeldLock(std::shared_ptr<std::set<std::filesystem::path>> held, std::shared_ptr<std::mutex> mutex,
             std::filesystem::path path)
        : held_(std::move(held)), mutex_(std::move(mutex)), path_(std::move(path)) {}
    ~HeldLock() override {
      std::lock_guard guard(*mutex_);
      held_->erase(path_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

   private:
    std::shared_ptr<std::set<std::filesystem::path>> held_;
    std::shared_ptr<std::mutex> mutex_;
    std::filesystem::path path_;
  };

  std::shared_ptr<Files> files_;
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<std::set<std::filesystem::path>> held_locks_;
};

}  // namespace corvel::fuzz
