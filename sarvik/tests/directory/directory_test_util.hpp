#pragma once
// Helpers of the directory tests: temporary folders, file access outside the
// directory under test, opening and writing through a directory, an in-memory
// terminating sink and a log capture.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sarvik/common/write.hpp"
#include "sarvik/directory/mmap_directory.hpp"
#include "sarvik/core/log.hpp"

namespace sarvik::testing {

/// A fresh folder under the system's temporary location, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sarvik-dir-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

/// Replaces a file whole (write beside it, then rename), so a poller never sees it half written.
inline void replace_file(const std::filesystem::path& path, std::string_view content) {
  auto temp = path;
  temp += ".new";
  write_file(temp, content);
  std::filesystem::rename(temp, path);
}

/// The permission bits of a file.
inline unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

/// The process's file-creation mask (read without changing it for long).
inline unsigned current_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

/// The names in a folder, sorted.
inline std::vector<std::string> list_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

/// The memory-mapped directory over a temporary folder.
inline MmapDirectory open_mmap(const TempDir& tmp) {
  auto dir = MmapDirectory::open(tmp.path());
  EXPECT_TRUE(dir.has_value());
  return std::move(*dir);
}

/// Writes a whole file through `dir` and terminates the writer.
inline void write_through(const Directory& dir, const std::filesystem::path& name, std::string_view content) {
  auto w = dir.open_write(name);
  ASSERT_TRUE(w.has_value()) << w.error().debug_string();
  ASSERT_TRUE(w->write_all(bytes_of(content)).has_value());
  ASSERT_TRUE(w->terminate_ref().has_value());
}

/// A terminating sink over a shared byte vector; remembers whether it was terminated.
class MemoryTerminatingWriter final : public common::TerminatingWrite {
 public:
  MemoryTerminatingWriter(std::vector<std::uint8_t>* out, bool* terminated) : out_(out), terminated_(terminated) {}
  [[nodiscard]] common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  [[nodiscard]] common::IoResult<void> flush() override { return {}; }
  [[nodiscard]] common::IoResult<void> terminate_ref() override {
    *terminated_ = true;
    return {};
  }

 private:
  std::vector<std::uint8_t>* out_;
  bool* terminated_;
};

/// One captured log record.
struct CapturedRecord {
  log::Level level;
  std::string target;
  std::string message;
  std::string thread_name;
};

/// Captures the engine's log records while it lives. The records live in a
/// shared state, so a thread still logging after the capture ended is safe.
class LogCapture {
 public:
  LogCapture() : state_(std::make_shared<State>()) {
    previous_ = log::set_sink([state = state_](const log::Record& r) {
      std::lock_guard lock(state->mutex);
      state->records.push_back(
          {r.level, std::string(r.target), std::string(r.message), std::string(r.thread_name)});
    });
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() { log::set_sink(std::move(previous_)); }

  [[nodiscard]] std::vector<CapturedRecord> records() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
  }
  /// The number of records whose message starts with `prefix`.
  [[nodiscard]] std::size_t count_prefix(std::string_view prefix) const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    for (const auto& r : state_->records) n += r.message.starts_with(prefix) ? 1 : 0;
    return n;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<CapturedRecord> records;
  };
  std::shared_ptr<State> state_;
  log::Sink previous_;
};

/// A folder directory that passes every operation to the folder; tests derive
/// from it and override only the operations they watch or make fail.
class ForwardingDirectory : public Directory {
 public:
  explicit ForwardingDirectory(MmapDirectory inner) : inner_(std::move(inner)) {}

  std::expected<std::shared_ptr<const common::FileHandle>, OpenReadError> get_file_handle(
      const std::filesystem::path& p) const override {
    return inner_.get_file_handle(p);
  }
  std::expected<void, DeleteError> delete_file(const std::filesystem::path& p) const override {
    return inner_.delete_file(p);
  }
  std::expected<bool, OpenReadError> exists(const std::filesystem::path& p) const override { return inner_.exists(p); }
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& p) const override {
    return inner_.open_write(p);
  }
  std::expected<std::vector<std::uint8_t>, OpenReadError> atomic_read(const std::filesystem::path& p) const override {
    return inner_.atomic_read(p);
  }
  common::IoResult<void> atomic_write(const std::filesystem::path& p, common::ByteSpan d) const override {
    return inner_.atomic_write(p, d);
  }
  common::IoResult<StaleTempFiles> delete_stale_temp_files() const override { return inner_.delete_stale_temp_files(); }
  common::IoResult<void> sync_directory() const override { return inner_.sync_directory(); }
  std::expected<DirectoryLock, LockError> acquire_lock(const Lock& lock) const override {
    return inner_.acquire_lock(lock);
  }
  Result<WatchHandle> watch(WatchCallback callback) const override { return inner_.watch(std::move(callback)); }

 protected:
  MmapDirectory inner_;
};

}  // namespace sarvik::testing
