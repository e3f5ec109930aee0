#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <zlib.h>

#include "directory/file_watcher.hpp"
#include "directory_test_util.hpp"
#include "sarvik/directory/managed_directory.hpp"
#include "sarvik/directory/mmap_directory.hpp"
#include "sarvik/core/named_thread.hpp"

namespace sarvik {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

/// Counts calls and lets a test wait for the n-th one.
class CallCounter {
 public:
  void hit() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
      thread_names_.push_back(current_thread_name());
    }
    cv_.notify_all();
  }
  bool wait_for(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::vector<std::string> thread_names() {
    std::lock_guard lock(mutex_);
    return thread_names_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
  std::vector<std::string> thread_names_;
};

/// The number of this process's threads whose system name is `name`.
int count_threads_named(std::string_view name) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string text;
    std::getline(comm, text);
    n += text == name ? 1 : 0;
  }
  return n;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

std::uint32_t crc_of(std::string_view text) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

TEST(MetaFileChecksum, CoversLinesWithoutTheirEnds) {
  TempDir tmp;
  const auto path = tmp / "meta.json";
  struct Case {
    std::string content;
    std::string lines;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"ab\ncd\n", "abcd"},
      {"ab\r\ncd\r\n", "abcd"},
      {"ab\r\ncd", "abcd"},
      {"ab\n\ncd\r", "abcd\r"},  // a CR not before a LF stays
      {"a\rb\n", "a\rb"},
  };
  for (const auto& c : cases) {
    write_file(path, c.content);
    auto crc = FileWatcher::compute_checksum(path);
    ASSERT_TRUE(crc.has_value());
    EXPECT_EQ(*crc, crc_of(c.lines)) << c.content;
  }
  write_file(path, "ok\n\xff\xfe\n");
  auto bad = FileWatcher::compute_checksum(path);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), common::IoErrorKind::InvalidData);

  testing::LogCapture logs;
  auto missing = FileWatcher::compute_checksum(tmp / "none.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), common::IoErrorKind::NotFound);
  auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].target, "sarvik::directory::file_watcher");
  EXPECT_EQ(records[0].message, "Failed to open meta file " + path_debug(tmp / "none.json") +
                                    ": Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
}

TEST(WatchCallbackList, BroadcastRunsLiveCallbacksInOrderOnItsOwnThread) {
  WatchCallbackList list;
  // No live callback: immediate success, no thread.
  EXPECT_TRUE(list.broadcast().wait().has_value());

  std::vector<int> order;
  std::mutex m;
  std::string thread_name;
  auto h1 = list.subscribe([&] {
    std::lock_guard l(m);
    order.push_back(1);
    thread_name = current_thread_name();
  });
  auto h2 = list.subscribe([&] {
    std::lock_guard l(m);
    order.push_back(2);
  });
  auto h3 = list.subscribe([&] {
    std::lock_guard l(m);
    order.push_back(3);
  });
  ASSERT_TRUE(list.broadcast().wait().has_value());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(thread_name, "watch-callbacks");

  // A dropped handle is not called and its entry is pruned; the last entry takes its place.
  order.clear();
  h1 = WatchHandle::empty();
  ASSERT_TRUE(list.broadcast().wait().has_value());
  EXPECT_EQ(order, (std::vector<int>{3, 2}));
  EXPECT_EQ(list.len(), 2u);

  // A copy of a handle keeps the callback alive.
  order.clear();
  WatchHandle copy = h2;
  h2 = WatchHandle::empty();
  h3 = WatchHandle::empty();
  ASSERT_TRUE(list.broadcast().wait().has_value());
  EXPECT_EQ(order, (std::vector<int>{2}));
  EXPECT_EQ(list.len(), 1u);
}

TEST(WatchCallbackList, ThrowingCallbackGivesTheWaiterTheFailureText) {
  WatchCallbackList list;
  std::atomic<int> after{0};
  auto h1 = list.subscribe([] { throw std::runtime_error("boom"); });
  auto h2 = list.subscribe([&] { ++after; });
  auto result = list.broadcast().wait();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), SarvikError::Kind::SystemError);
  EXPECT_EQ(*result.error().text(), "One of the callback panicked.");
  EXPECT_EQ(after.load(), 0);  // the run ended at the failing callback
}

TEST(FutureResult, DeliversTheSentResultOrTheFailureText) {
  {
    auto [result, sender] = FutureResult<int>::create("gone");
    std::thread t([s = std::move(sender)]() mutable { std::move(s).send(42); });
    auto value = std::move(result).wait();
    t.join();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 42);
  }
  {
    auto [result, sender] = FutureResult<int>::create("sender dropped");
    { auto dropped = std::move(sender); }
    auto value = std::move(result).wait();
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().debug_string(), "SystemError(\"sender dropped\")");
  }
}

TEST(NamedThread, CutsTheSystemNameKeepsTheFullName) {
  EXPECT_EQ(os_thread_name("thread-sarvik-meta-file-watcher"), "thread-sarvik-m");
  EXPECT_EQ(os_thread_name("watch-callbacks"), "watch-callbacks");
  EXPECT_EQ(os_thread_name("merge_thread_xé"), "merge_thread_x");  // never inside a character
  std::string full;
  std::string os_name;
  auto t = spawn_named_thread("thread-sarvik-meta-file-watcher", [&] {
    full = current_thread_name();
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    os_name = buf;
  });
  ASSERT_TRUE(t.has_value());
  t->join();
  EXPECT_EQ(full, "thread-sarvik-meta-file-watcher");
  EXPECT_EQ(os_name, "thread-sarvik-m");
}

TEST(MetaFileWatcher, BroadcastsOnContentChangesButNotOnLineEndChanges) {
  TempDir tmp;
  write_file(tmp / "meta.json", "{\n\"opstamp\": 1\n}\n");
  auto dir = ManagedDirectory::wrap(std::make_unique<MmapDirectory>(*MmapDirectory::open(tmp.path())));
  ASSERT_TRUE(dir.has_value());
  testing::LogCapture logs;
  CallCounter counter;
  auto handle = dir->watch([&] { counter.hit(); });
  ASSERT_TRUE(handle.has_value());
  // A failing callback neither stops the watcher nor repeats a broadcast.
  auto thrower = dir->watch([] { throw std::runtime_error("callback failure"); });
  // The first poll counts as a change.
  ASSERT_TRUE(counter.wait_for(1, 2000ms));
  EXPECT_EQ(counter.thread_names(), std::vector<std::string>{"watch-callbacks"});

  testing::replace_file(tmp / "meta.json", "{\n\"opstamp\": 2\n}\n");
  ASSERT_TRUE(counter.wait_for(2, 2000ms));

  // CRLF line ends only: no broadcast.
  testing::replace_file(tmp / "meta.json", "{\r\n\"opstamp\": 2\r\n}\r\n");
  EXPECT_FALSE(counter.wait_for(3, 1200ms));
  EXPECT_EQ(counter.count(), 2);

  const std::string modified = "Meta file " + path_debug(std::filesystem::canonical(tmp.path()) / "meta.json") +
                               " was modified";
  EXPECT_EQ(logs.count_prefix(modified), 2u);
  for (const auto& record : logs.records()) {
    if (record.message != modified) continue;
    EXPECT_EQ(record.level, log::Level::Info);
    EXPECT_EQ(record.target, "sarvik::directory::file_watcher");
    EXPECT_EQ(record.thread_name, "thread-sarvik-meta-file-watcher");
  }
}

TEST(MetaFileWatcher, DroppedHandleStopsCallsAndLastDirectoryCopyStopsTheThread) {
  TempDir tmp;
  ASSERT_TRUE(wait_until([] { return count_threads_named("thread-sarvik-m") == 0; }, 2000ms));
  {
    auto dir = MmapDirectory::open(tmp.path());
    ASSERT_TRUE(dir.has_value());
    CallCounter kept;
    CallCounter dropped;
    auto keep = dir->watch([&] { kept.hit(); });
    { auto gone = dir->watch([&] { dropped.hit(); }); }
    EXPECT_TRUE(wait_until([] { return count_threads_named("thread-sarvik-m") == 1; }, 1000ms));
    // A missing "meta.json" is polled without broadcast.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(kept.count(), 0);
    write_file(tmp / "meta.json", "{}");
    ASSERT_TRUE(kept.wait_for(1, 2000ms));
    EXPECT_EQ(dropped.count(), 0);
  }
  // Every copy is gone: the thread ends within about one polling period.
  EXPECT_TRUE(wait_until([] { return count_threads_named("thread-sarvik-m") == 0; }, 1500ms));
}

}  // namespace
}  // namespace sarvik
