/*
 * Polls one file from a detached thread and notifies subscribed callbacks whenever the checksum of
 * its lines changes. The watcher object and its thread share the path, the callback list and a
 * state flag through shared pointers. Because of this the thread outlives the object, and it stops
 * on its own once the destructor sets the flag. watch subscribes and starts the thread at most
 * once. compute_checksum reads the file line by line and can also be called on its own.
 */
#include "directory/file_watcher.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvel/utf8.hpp"
#include "directory/os_file.hpp"
#include "sarvik/common/binary_serializable.hpp"
#include "sarvik/common/panic.hpp"
#include "sarvik/core/directory_error.hpp"
#include "sarvik/core/log.hpp"
#include "sarvik/core/named_thread.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kFileWatcherLog = "sarvik::directory::file_watcher";
/// The read buffer of the checksum pass.
constexpr std::size_t kReadBufferLen = 8192;

}  // namespace

FileWatcher::FileWatcher(std::filesystem::path path)
    : path_(std::make_shared<const std::filesystem::path>(std::move(path))),
      callbacks_(std::make_shared<WatchCallbackList>()),
      state_(std::make_shared<std::atomic<int>>(kNotStarted)) {}

// The thread notices this only at its next loop check, after its current sleep and any checksum or
// broadcast in progress.
FileWatcher::~FileWatcher() { state_->store(kStopped); }

WatchHandle FileWatcher::watch(WatchCallback callback) {
  WatchHandle handle = callbacks_->subscribe(std::move(callback));
  int expected = kNotStarted;
  // Only the call that moves the state from not-started to running spawns the thread; later calls
  // only subscribe.
  if (state_->compare_exchange_strong(expected, kRunning)) {
    auto thread = spawn_named_thread("thread-sarvik-meta-file-watcher",
                                     [state = state_, path = path_, callbacks = callbacks_] {
                                       watch_loop(state, path, callbacks);
                                     });
    if (!thread) common::panic("Failed to spawn meta file watcher thread");
    thread->detach();
  }
  return handle;
}

void FileWatcher::watch_loop(std::shared_ptr<std::atomic<int>> state,
                             std::shared_ptr<const std::filesystem::path> path,
                             std::shared_ptr<WatchCallbackList> callbacks) {
  // Empty at first, so the first checksum that succeeds always broadcasts.
  std::optional<std::uint32_t> last_checksum;
  while (state->load() == kRunning) {
    // A failed read leaves last_checksum as it was, so a file that disappears and comes back
    // unchanged is not reported.
    if (auto checksum = compute_checksum(*path); checksum && last_checksum != *checksum) {
      log::emit(log::Level::Info, kFileWatcherLog, "Meta file " + path_debug(*path) + " was modified");
      last_checksum = *checksum;
      // Waiting keeps the callbacks of two changes from overlapping; a
      // failed broadcast is only reported to its waiter, which is us.
      (void)callbacks->broadcast().wait();
    }
    std::this_thread::sleep_for(kWatchPollInterval);
  }
}

common::IoResult<std::uint32_t> FileWatcher::compute_checksum(const std::filesystem::path& path) {
  auto file = os::open_file(path, O_RDONLY);
  if (!file) {
    log::emit(log::Level::Warn, kFileWatcherLog,
              "Failed to open meta file " + path_debug(path) + ": " + file.error().debug_string());
    return std::unexpected(file.error());
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  std::string line;
  bool ended = false;
  // A CR is dropped only before an LF, and an empty line adds nothing. No separator enters the
  // CRC, so the result equals the CRC-32 of all lines joined together.
  auto finish_line = [&](bool had_newline) -> common::IoResult<void> {
    if (had_newline && !line.empty() && line.back() == '\r') line.pop_back();
    if (!corvel::is_valid_utf8(line)) {
      return std::unexpected(common::IoError::invalid_data(common::kInvalidUtf8Message));
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(line.data()), static_cast<uInt>(line.size()));
    line.clear();
    return {};
  };
  std::vector<char> buffer(kReadBufferLen);
  while (!ended) {
    ssize_t n = ::read(file->get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A read interrupted by a signal is retried instead of failing the checksum.
      if (errno == EINTR) continue;
      return std::unexpected(common::IoError::last_os_error());
    }
    // A last line without a newline is still counted, with any trailing CR kept.
    if (n == 0) {
      ended = true;
      if (!line.empty()) {
        if (auto r = finish_line(false); !r) return std::unexpected(r.error());
      }
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        if (auto r = finish_line(true); !r) return std::unexpected(r.error());
      } else {
        line.push_back(buffer[i]);
      }
    }
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace sarvik
