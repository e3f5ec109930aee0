/*
 * Checks directory locks held on lock files in the folder. A non-blocking lock that is held
 * elsewhere fails with LockBusy, while META_LOCK waits for its holder. Conflicts are shown between
 * clones in one process, through a ManagedDirectory, and against another process that holds flock
 * on the file. Dropping the DirectoryLock releases it, and the empty lock file stays behind.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "directory_test_util.hpp"
#include "sarvik/directory/managed_directory.hpp"
#include "sarvik/directory/mmap_directory.hpp"

namespace sarvik {
namespace {

using testing::open_mmap;
using testing::TempDir;

// True only for a failed acquisition whose error holds LockBusy; an I/O failure gives false.
bool is_busy(const std::expected<DirectoryLock, LockError>& r) {
  return !r.has_value() && std::holds_alternative<LockError::LockBusy>(r.error().value);
}

TEST(DirectoryLock, SecondAcquisitionInOneProcessConflictsUntilReleased) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  auto copy = dir.box_clone();
  {
    // first lives until the closing brace, so dropping it there frees the lock for the acquisition
    // after the block.
    auto first = dir.acquire_lock(INDEX_WRITER_LOCK);
    ASSERT_TRUE(first.has_value());
    // The clone is a separate Directory object on the same folder, yet it still conflicts.
    auto second = copy->acquire_lock(INDEX_WRITER_LOCK);
    EXPECT_TRUE(is_busy(second));
    EXPECT_EQ(second.error().debug_string(), "LockBusy");
    // Another lock file is independent.
    EXPECT_TRUE(copy->acquire_lock(Lock{".other.lock", false}).has_value());
  }
  EXPECT_TRUE(copy->acquire_lock(INDEX_WRITER_LOCK).has_value());
  // Lock files stay behind, empty; a leftover file does not block.
  {
    auto meta = dir.acquire_lock(META_LOCK);
    ASSERT_TRUE(meta.has_value());
  }
  EXPECT_TRUE(dir.acquire_lock(META_LOCK).has_value());
  for (const char* name : {".sarvik-writer.lock", ".sarvik-meta.lock"}) {
    ASSERT_TRUE(std::filesystem::exists(tmp / name)) << name;
    EXPECT_EQ(std::filesystem::file_size(tmp / name), 0u) << name;
  }
}

TEST(DirectoryLock, ManagedDirectoryHandsLocksToItsInnerDirectory) {
  TempDir tmp;
  auto managed = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(open_mmap(tmp)));
  ASSERT_TRUE(managed.has_value());
  auto held = managed->acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(is_busy(open_mmap(tmp).acquire_lock(INDEX_WRITER_LOCK)));
}

TEST(DirectoryLock, BlockingAcquisitionWaitsForTheHolder) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  auto held = std::make_optional(*dir.acquire_lock(META_LOCK));
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    auto lock = dir.acquire_lock(META_LOCK);
    EXPECT_TRUE(lock.has_value());
    acquired = true;
  });
  // The pause gives the waiter time to block; acquired still being false shows that it did not
  // return early.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired.load());
  held.reset();
  waiter.join();
  EXPECT_TRUE(acquired.load());
}

TEST(DirectoryLock, ConflictsAcrossProcesses) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  const std::string lock_path = (tmp / ".sarvik-writer.lock").string();
  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Child: plain system calls only (the parent has other threads).
    int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT, 0666);
    // A non-blocking exclusive flock; sending '1' tells the parent that the child now holds the
    // lock.
    char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
    (void)!::write(to_parent[1], &ok, 1);
    char go;
    (void)!::read(to_child[0], &go, 1);
    ::_exit(0);  // closing the file releases the lock
  }
  char ok = 0;
  ASSERT_EQ(::read(to_parent[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  // This passes only if the directory's lock conflicts with an exclusive flock held by another
  // process on the same file.
  EXPECT_TRUE(is_busy(dir.acquire_lock(INDEX_WRITER_LOCK)));
  (void)!::write(to_child[1], "x", 1);
  int status = 0;
  // Waiting for the child to exit makes sure its lock has been released before the retry.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(dir.acquire_lock(INDEX_WRITER_LOCK).has_value());
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
}

TEST(DirectoryLock, UnopenableLockFileIsAnIoError) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  std::filesystem::create_directory(tmp / ".sarvik-writer.lock");  // a folder cannot be opened for writing
  auto lock = dir.acquire_lock(INDEX_WRITER_LOCK);
  ASSERT_FALSE(lock.has_value());
  EXPECT_TRUE(std::holds_alternative<LockError::IoError>(lock.error().value));
  // The error keeps the OS code and kind of the failed open.
  EXPECT_TRUE(lock.error().debug_string().starts_with("IoError(Os { code: 21, kind: IsADirectory"))
      << lock.error().debug_string();
}

}  // namespace
}  // namespace sarvik
