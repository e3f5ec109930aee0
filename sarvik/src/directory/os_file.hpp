#pragma once
// The thin layer over the system calls the folder directory needs: open,
// statx, mmap, flock, fsync, rename, unlink, readdir. Every failure is the system's
// error as an `IoError`; EINTR is retried where a call may be interrupted.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::os {

/// An open file descriptor, closed when this value goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  void reset();
  /// Gives the descriptor up without closing it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

/// open(2) with O_CLOEXEC added.
[[nodiscard]] common::IoResult<FileDescriptor> open_file(const std::filesystem::path& path, int flags,
                                                         mode_t mode = 0);

/// What statx(2) tells about a path (symbolic links followed) or an open file.
struct FileStat {
  bool is_directory = false;
  std::uint64_t size = 0;
};
[[nodiscard]] common::IoResult<FileStat> stat_path(const std::filesystem::path& path);
[[nodiscard]] common::IoResult<FileStat> stat_fd(int fd);

/// realpath(3): absolute, symbolic links resolved.
[[nodiscard]] common::IoResult<std::filesystem::path> canonical_path(const std::filesystem::path& path);

/// A read-only shared mapping of a whole file, unmapped when this value goes.
class Mapping {
 public:
  Mapping(const void* data, std::size_t len) : data_(data), len_(len) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping();

  [[nodiscard]] const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }
  [[nodiscard]] std::size_t len() const { return len_; }

 private:
  const void* data_;
  std::size_t len_;
};
/// Maps the first `len` (> 0) bytes of `fd` read-only.
[[nodiscard]] common::IoResult<std::shared_ptr<const Mapping>> map_read_only(int fd, std::size_t len);

/// One write(2); answers the count the system accepted.
[[nodiscard]] common::IoResult<std::size_t> write_some(int fd, common::ByteSpan bytes);
/// Reads from `fd` until the end of the file.
[[nodiscard]] common::IoResult<std::vector<std::uint8_t>> read_to_end(int fd);
/// fsync(2): data and metadata.
[[nodiscard]] common::IoResult<void> full_sync(int fd);
/// flock(2) LOCK_EX, waiting (blocking) or not (LOCK_NB).
[[nodiscard]] common::IoResult<void> lock_exclusive(int fd, bool blocking);
[[nodiscard]] common::IoResult<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
[[nodiscard]] common::IoResult<void> remove_file(const std::filesystem::path& path);
/// The names of the regular files directly in `dir` (symbolic links and
/// folders left out), in no particular order.
[[nodiscard]] common::IoResult<std::vector<std::string>> list_regular_files(const std::filesystem::path& dir);

}  // namespace sarvik::os
