#pragma once
// The polling watcher of "meta.json": one thread per folder directory reads
// the file every 500 ms, checksums its lines, and broadcasts to the watch
// callbacks when the checksum changes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "sarvik/common/io_error.hpp"
#include "sarvik/directory/watch_event_router.hpp"
#include "sarvik/core/error.hpp"

namespace sarvik {

/// How often the watched file is read.
inline constexpr std::chrono::milliseconds kWatchPollInterval{500};

/// The watcher of one file; its thread starts with the first `watch` and ends
/// within one polling period after this value is destroyed.
class FileWatcher {
 public:
  explicit FileWatcher(std::filesystem::path path);
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;
  /// Tells a running thread to stop.
  ~FileWatcher();

  /// Subscribes `callback` and starts the thread on the first call. A thread
  /// that cannot be started stops the process.
  [[nodiscard]] WatchHandle watch(WatchCallback callback);

  /// CRC-32 of the file's lines without their line ends (LF, or CR LF), so a
  /// change of line ends alone is not seen. Lines must be UTF-8.
  [[nodiscard]] static common::IoResult<std::uint32_t> compute_checksum(const std::filesystem::path& path);

 private:
  enum State : int { kNotStarted = 0, kRunning = 1, kStopped = 2 };

  static void watch_loop(std::shared_ptr<std::atomic<int>> state, std::shared_ptr<const std::filesystem::path> path,
                         std::shared_ptr<WatchCallbackList> callbacks);

  std::shared_ptr<const std::filesystem::path> path_;
  std::shared_ptr<WatchCallbackList> callbacks_;
  std::shared_ptr<std::atomic<int>> state_;
};

}  // namespace sarvik
