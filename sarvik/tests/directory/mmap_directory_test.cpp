#include "sarvik/directory/mmap_directory.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "directory_test_util.hpp"

namespace sarvik {
namespace {

using testing::bytes_of;
using testing::open_mmap;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_through;

std::string as_text(const common::FileHandle& handle) {
  auto bytes = handle.read_bytes({0, handle.len()});
  EXPECT_TRUE(bytes.has_value());
  return {reinterpret_cast<const char*>(bytes->data()), bytes->len()};
}

TEST(MmapDirectoryOpen, RefusesMissingFoldersAndFilesAndResolvesLinks) {
  TempDir tmp;
  auto missing = MmapDirectory::open(tmp / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().debug_string(), "DoesNotExist(\"" + (tmp / "nope").string() + "\")");

  write_file(tmp / "file", "x");
  auto file = MmapDirectory::open(tmp / "file");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().debug_string(), "NotADirectory(\"" + (tmp / "file").string() + "\")");

  std::filesystem::create_directory(tmp / "real");
  std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
  auto linked = MmapDirectory::open(tmp / "link");
  ASSERT_TRUE(linked.has_value());
  auto canonical_real = std::filesystem::canonical(tmp / "real");
  EXPECT_EQ(linked->root_path(), canonical_real);
  EXPECT_EQ(linked->debug_string(), "MmapDirectory(\"" + canonical_real.string() + "\")");
}

TEST(MmapDirectoryRead, MissingFileNamesTheFullPathAndEmptyFileIsNotCached) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  auto missing = dir.get_file_handle("absent.idx");
  ASSERT_FALSE(missing.has_value());
  const auto full = dir.root_path() / "absent.idx";
  EXPECT_EQ(missing.error().debug_string(), "FileDoesNotExist(\"" + full.string() + "\")");
  // The default open_read passes the same error through unchanged.
  auto slice = dir.open_read("absent.idx");
  ASSERT_FALSE(slice.has_value());
  EXPECT_EQ(slice.error().debug_string(), missing.error().debug_string());

  write_file(tmp / "empty", "");
  auto empty = dir.get_file_handle("empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ((*empty)->len(), 0u);
  // Nothing was cached: the file's new content is seen at once.
  write_file(tmp / "empty", "now full");
  auto again = dir.get_file_handle("empty");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(as_text(**again), "now full");
}

TEST(MmapDirectoryRead, LiveReadersShareOneMapAndADroppedMapIsRemapped) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  write_file(tmp / "seg.idx", "first content");
  auto a = dir.get_file_handle("seg.idx");
  auto b = dir.box_clone()->get_file_handle("seg.idx");
  ASSERT_TRUE(a.has_value() && b.has_value());
  auto bytes_a = (*a)->read_bytes({0, (*a)->len()});
  auto bytes_b = (*b)->read_bytes({0, (*b)->len()});
  EXPECT_EQ(bytes_a->data(), bytes_b->data());  // one mapping
  EXPECT_EQ(as_text(**a), "first content");

  // While the map lives, a replaced file still reads the mapped bytes.
  std::filesystem::remove(tmp / "seg.idx");
  write_file(tmp / "seg.idx", "second content!");
  EXPECT_EQ(as_text(**dir.get_file_handle("seg.idx")), "first content");

  a->reset();
  b->reset();
  bytes_a = {};
  bytes_b = {};
  EXPECT_EQ(as_text(**dir.get_file_handle("seg.idx")), "second content!");
}

TEST(MmapDirectoryWrite, NewFileModeSyncedContentAndExistingNameRefused) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  write_through(dir, "seg.pos", "hello");
  EXPECT_EQ(read_file(tmp / "seg.pos"), "hello");
  EXPECT_EQ(testing::file_mode(tmp / "seg.pos"), 0666u & ~testing::current_umask());

  auto again = dir.open_write("seg.pos");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().debug_string(), "FileAlreadyExists(\"seg.pos\")");
  EXPECT_EQ(read_file(tmp / "seg.pos"), "hello");

  // Dropped unterminated: the buffered bytes still reach the file.
  {
    auto w = dir.open_write("partial");
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(w->write_all(bytes_of("abc")).has_value());
  }
  EXPECT_EQ(read_file(tmp / "partial"), "abc");

  // A boxed copy sees the files at once.
  EXPECT_EQ(as_text(**dir.box_clone()->get_file_handle("seg.pos")), "hello");
}

TEST(MmapDirectoryFiles, ExistsDeleteAndAtomicReadReportMissingFiles) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  EXPECT_EQ(dir.exists("x"), false);
  write_file(tmp / "x", "1");
  EXPECT_EQ(dir.exists("x"), true);

  auto read = dir.atomic_read("x");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, bytes_of("1"));
  auto missing_read = dir.atomic_read("y");
  ASSERT_FALSE(missing_read.has_value());
  EXPECT_EQ(missing_read.error().debug_string(), "FileDoesNotExist(\"y\")");

  ASSERT_TRUE(dir.delete_file("x").has_value());
  EXPECT_FALSE(std::filesystem::exists(tmp / "x"));
  auto missing_delete = dir.delete_file("x");
  ASSERT_FALSE(missing_delete.has_value());
  EXPECT_TRUE(std::holds_alternative<DeleteError::FileDoesNotExist>(missing_delete.error().value));

  // A test that cannot be made is an error, not "missing".
  write_file(tmp / "plain", "");
  auto through_file = dir.exists("plain/child");
  ASSERT_FALSE(through_file.has_value());
  EXPECT_TRUE(std::holds_alternative<OpenReadError::IoError>(through_file.error().value));
  EXPECT_TRUE(dir.sync_directory().has_value());
}

TEST(MmapDirectoryAtomicWrite, ReplacesWholeWithMode0600ThroughATmpFile) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  write_file(tmp / "meta.json", "old");

  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(::inotify_add_watch(fd, tmp.path().c_str(), IN_CREATE), 0);
  ASSERT_TRUE(dir.atomic_write("meta.json", bytes_of("{\"new\":1}")).has_value());
  std::vector<std::string> created;
  alignas(inotify_event) char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  for (ssize_t off = 0; off < n;) {
    auto* ev = reinterpret_cast<inotify_event*>(buf + off);
    if (ev->len > 0) created.emplace_back(ev->name);
    off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
  }
  ::close(fd);

  ASSERT_EQ(created.size(), 1u);
  const std::string& temp = created[0];
  ASSERT_EQ(temp.size(), 10u) << temp;
  EXPECT_TRUE(temp.starts_with(".tmp")) << temp;
  for (char c : temp.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << temp;

  EXPECT_EQ(read_file(tmp / "meta.json"), "{\"new\":1}");
  EXPECT_EQ(testing::file_mode(tmp / "meta.json"), 0600u & ~testing::current_umask());
  EXPECT_EQ(testing::list_names(tmp.path()), std::vector<std::string>{"meta.json"});
}

TEST(MmapDirectoryAtomicWrite, FailedRenameLeavesNoTmpFile) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  // A non-empty folder cannot be replaced by a file.
  std::filesystem::create_directories(tmp / "meta.json" / "inside");
  auto written = dir.atomic_write("meta.json", bytes_of("x"));
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().raw_os_error().has_value());
  EXPECT_EQ(testing::list_names(tmp.path()), std::vector<std::string>{"meta.json"});
}

// Sweeps for stale temporary files, from another handle on the same folder,
// run while atomic writes of this process are under way: they never take one
// of their temporary files (the write's rename would then fail), and after
// the writes end they take what a dead process left and nothing else.
TEST(MmapDirectoryAtomicWrite, StaleTempSweepsLeaveWritesUnderWayAlone) {
  TempDir tmp;
  auto dir = open_mmap(tmp);
  auto other = open_mmap(tmp);
  constexpr int kWrites = 300;
  std::atomic<bool> writing{true};
  std::atomic<int> failed_writes{0};
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      if (!dir.atomic_write(i % 2 == 0 ? "meta.json" : ".managed.json", bytes_of(std::to_string(i)))) ++failed_writes;
    }
    writing = false;
  });
  std::size_t sweeps = 0;
  std::vector<std::filesystem::path> taken;
  while (writing) {
    auto swept = other.delete_stale_temp_files();
    ASSERT_TRUE(swept.has_value()) << swept.error().debug_string();
    taken.insert(taken.end(), swept->deleted_paths.begin(), swept->deleted_paths.end());
    ++sweeps;
  }
  writer.join();
  EXPECT_EQ(failed_writes, 0);
  EXPECT_TRUE(taken.empty()) << taken.size() << " temporary files taken in " << sweeps << " sweeps";
  EXPECT_EQ(read_file(tmp / "meta.json"), std::to_string(kWrites - 2));

  write_file(tmp / ".tmpDeAd00", "left by a process that died");
  write_file(tmp / "notes.tmp", "a user's file");
  auto swept = dir.delete_stale_temp_files();
  ASSERT_TRUE(swept.has_value());
  EXPECT_EQ(swept->deleted_paths, (std::vector<std::filesystem::path>{".tmpDeAd00"}));
  EXPECT_EQ(testing::list_names(tmp.path()), (std::vector<std::string>{".managed.json", "meta.json", "notes.tmp"}));
}

}  // namespace
}  // namespace sarvik
