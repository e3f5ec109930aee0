/*
 * Wraps the POSIX and Linux system calls declared in os_file.hpp. Each wrapper turns the errno of
 * a failed call into an `IoError`, read right after the call. Calls that can be interrupted loop
 * on EINTR. `FileDescriptor` and `Mapping` own a descriptor or a map and release it in their
 * destructors.
 */
#include "directory/os_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace sarvik::os {

namespace {

// Must run right after the failing call, before anything else can overwrite errno.
common::IoError last_error() { return common::IoError::last_os_error(); }

FileStat to_file_stat(const struct statx& st) {
  // Only type and size are asked of statx, so only those fields are filled.
  return FileStat{S_ISDIR(st.stx_mode), static_cast<std::uint64_t>(st.stx_size)};
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this check a self-move would close its own descriptor in `reset` and keep a closed
  // number.
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileDescriptor::reset() {
  // close(2) is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  // Setting -1 keeps a second `reset`, or the destructor, from closing the number again.
  fd_ = -1;
}

common::IoResult<FileDescriptor> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  for (;;) {
    // O_CLOEXEC keeps descriptors from leaking into programs started by exec. `mode` matters only
    // with O_CREAT.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return FileDescriptor(fd);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

common::IoResult<FileStat> stat_path(const std::filesystem::path& path) {
  struct statx st {};
  // Without AT_SYMLINK_NOFOLLOW, statx follows a symbolic link to its target.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE, &st) != 0) {
    return std::unexpected(last_error());
  }
  return to_file_stat(st);
}

common::IoResult<FileStat> stat_fd(int fd) {
  struct statx st {};
  // AT_EMPTY_PATH with an empty name stats the open file itself.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &st) != 0) return std::unexpected(last_error());
  return to_file_stat(st);
}

common::IoResult<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  // With a null buffer realpath allocates the result with malloc, hence the free below.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(last_error());
  std::filesystem::path result(resolved);
  std::free(resolved);
  return result;
}

Mapping::~Mapping() { ::munmap(const_cast<void*>(data_), len_); }

common::IoResult<std::shared_ptr<const Mapping>> map_read_only(int fd, std::size_t len) {
  // A shared map, so changes made to the file by others can show through it.
  void* data = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return std::unexpected(last_error());
  return std::make_shared<const Mapping>(data, len);
}

common::IoResult<std::size_t> write_some(int fd, common::ByteSpan bytes) {
  // A single write(2) is capped below SSIZE_MAX by the kernel anyway.
  for (;;) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

common::IoResult<std::vector<std::uint8_t>> read_to_end(int fd) {
  std::vector<std::uint8_t> out;
  // The size is only a hint for the first reservation; the loop reads to EOF.
  if (auto st = stat_fd(fd); st && st->size > 0 && st->size < (std::uint64_t{1} << 32)) {
    out.reserve(static_cast<std::size_t>(st->size));
  }
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    std::size_t old = out.size();
    // Grows by 64 KiB, reads into the new tail, then trims to the count read. A 100000-byte file
    // reads 65536, then 34464, then 0, and returns 100000 bytes.
    out.resize(old + kChunk);
    ssize_t n = ::read(fd, out.data() + old, kChunk);
    if (n < 0) {
      // Trimmed before a retry, so no unread zero bytes stay in the result.
      out.resize(old);
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) return out;
  }
}

common::IoResult<void> full_sync(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return {};
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

common::IoResult<void> lock_exclusive(int fd, bool blocking) {
  // LOCK_NB makes flock fail at once with EWOULDBLOCK instead of waiting.
  const int op = blocking ? LOCK_EX : (LOCK_EX | LOCK_NB);
  for (;;) {
    if (::flock(fd, op) == 0) return {};
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

common::IoResult<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

common::IoResult<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

common::IoResult<std::vector<std::string>> list_regular_files(const std::filesystem::path& dir) {
  auto folder = open_file(dir, O_RDONLY | O_DIRECTORY);
  if (!folder) return std::unexpected(folder.error());
  // fdopendir takes over the descriptor only on success; on failure `folder` still closes it.
  DIR* stream = ::fdopendir(folder->get());
  if (stream == nullptr) return std::unexpected(last_error());
  (void)folder->release();  // closedir closes it
  std::vector<std::string> names;
  for (;;) {
    // Cleared so that a null from readdir can tell the end of the listing from an error.
    errno = 0;
    const struct dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    bool regular = entry->d_type == DT_REG;
    // Some filesystems leave d_type unset; fstatat without following links still leaves symbolic
    // links out.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(::dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(entry->d_name);
  }
  // Saved before closedir, which may change errno.
  const int read_error = errno;
  ::closedir(stream);
  if (read_error != 0) return std::unexpected(common::IoError::from_os_error(read_error));
  return names;
}

}  // namespace sarvik::os
