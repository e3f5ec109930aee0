#pragma once
// A directory of whole files held in memory: just what the managed directory
// needs to read and write its file list (whole-file reads and writes, and
// existence). Every other operation fails.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sarvik/directory/directory.hpp"

namespace corvel::fuzz {

class MemoryDirectory final : public sarvik::Directory {
 public:
  using Files = std::map<std::filesystem::path, std::vector<std::uint8_t>>;

  MemoryDirectory() : files_(std::make_shared<Files>()) {}
  explicit MemoryDirectory(std::shared_ptr<Files> files) : files_(std::move(files)) {}

  /// The files, shared by every copy of this directory.
  [[nodiscard]] const std::shared_ptr<Files>& files() const { return files_; }

  [[nodiscard]] std::unique_ptr<sarvik::Directory> box_clone() const override {
    return std::make_unique<MemoryDirectory>(files_);
  }
  [[nodiscard]] std::string debug_string() const override { return "MemoryDirectory"; }

  [[nodiscard]] std::expected<std::shared_ptr<const sarvik::common::FileHandle>, sarvik::OpenReadError>
  get_file_handle(const std::filesystem::path& path) const override {
    return std::unexpected(sarvik::OpenReadError{sarvik::OpenReadError::FileDoesNotExist{path}});
  }
  [[nodiscard]] std::expected<void, sarvik::DeleteError> delete_file(const std::filesystem::path& path) const override {
    if (files_->erase(path) == 0) return std::unexpected(sarvik::DeleteError{sarvik::DeleteError::FileDoesNotExist{path}});
    return {};
  }
  [[nodiscard]] std::expected<bool, sarvik::OpenReadError> exists(const std::filesystem::path& path) const override {
    return files_->contains(path);
  }
  [[nodiscard]] std::expected<sarvik::WritePtr, sarvik::OpenWriteError> open_write(
      const std::filesystem::path& path) const override {
    return std::unexpected(sarvik::OpenWriteError{sarvik::OpenWriteError::FileAlreadyExists{path}});
  }
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, sarvik::OpenReadError> atomic_read(
      const std::filesystem::path& path) const override {
    const auto it = files_->find(path);
    if (it == files_->end()) return std::unexpected(sarvik::OpenReadError{sarvik::OpenReadError::FileDoesNotExist{path}});
    return it->second;
  }
  [[nodiscard]] sarvik::common::IoResult<void> atomic_write(const std::filesystem::path& path,
                                                            sarvik::common::ByteSpan data) const override {
    (*files_)[path].assign(data.begin(), data.end());
    return {};
  }
  [[nodiscard]] sarvik::common::IoResult<void> sync_directory() const override { return {}; }
  [[nodiscard]] std::expected<sarvik::DirectoryLock, sarvik::LockError> acquire_lock(
      const sarvik::Lock&) const override {
    return std::unexpected(sarvik::LockError{sarvik::LockError::LockBusy{}});
  }
  [[nodiscard]] sarvik::Result<sarvik::WatchHandle> watch(sarvik::WatchCallback) const override {
    return sarvik::WatchHandle::empty();
  }

 private:
  std::shared_ptr<Files> files_;
};

}  // namespace corvel::fuzz
