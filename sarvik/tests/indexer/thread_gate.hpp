#pragma once
// A folder directory whose file creations on some engine threads go through a
// gate, so a test can hold such a thread in the middle of its work, or make
// one of its files fail.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "directory/directory_test_util.hpp"
#include "sarvik/core/named_thread.hpp"
#include "sarvik/directory/mmap_directory.hpp"
#include "sarvik/index/index.hpp"

namespace sarvik::testing {

/// Controls the files created by threads whose names begin with a prefix
/// ("merge_thread_", "thrd-sarvik-index"). `hold_first`: the first file such
/// a thread creates is created, then the thread waits until `release`.
/// `fail_at(n)`: the n-th file such a thread asks for is refused with an I/O
/// error, once.
class ThreadGate {
 public:
  explicit ThreadGate(std::string thread_prefix) : prefix_(std::move(thread_prefix)) {}

  [[nodiscard]] bool gates_this_thread() const { return current_thread_name().starts_with(prefix_); }

  void hold_first() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void fail_at(int n) {
    std::lock_guard lock(mutex_);
    fail_at_ = n;
  }
  // Waits (at most two minutes) until a thread is held.
  [[nodiscard]] bool wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }

  // Whether the gated thread's next file must be refused.
  [[nodiscard]] bool refuse_next() {
    std::lock_guard lock(mutex_);
    return ++opened_ == fail_at_;
  }
  // Called once a gated thread created a file.
  void created() {
    std::unique_lock lock(mutex_);
    if (!hold_ || held_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
  }

 private:
  const std::string prefix_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  bool held_ = false;
  int fail_at_ = 0;
  int opened_ = 0;
};

/// A folder directory whose file creations on the gate's threads go through it.
class GatedDirectory final : public ForwardingDirectory {
 public:
  GatedDirectory(MmapDirectory inner, std::shared_ptr<ThreadGate> gate)
      : ForwardingDirectory(std::move(inner)), gate_(std::move(gate)) {}

  std::unique_ptr<Directory> box_clone() const override { return std::make_unique<GatedDirectory>(inner_, gate_); }
  std::string debug_string() const override { return "Gated"; }
  std::expected<WritePtr, OpenWriteError> open_write(const std::filesystem::path& p) const override {
    if (!gate_->gates_this_thread()) return inner_.open_write(p);
    if (gate_->refuse_next()) {
      return std::unexpected(OpenWriteError{OpenWriteError::IoError{
          share_io_error(common::IoError::custom(common::IoErrorKind::Other, "disk on fire")), p}});
    }
    auto file = inner_.open_write(p);
    gate_->created();
    return file;
  }

 private:
  std::shared_ptr<ThreadGate> gate_;
};

/// The index in `path` with its files created through `gate`.
inline Index open_gated(const std::filesystem::path& path, std::shared_ptr<ThreadGate> gate) {
  auto folder = MmapDirectory::open(path);
  EXPECT_TRUE(folder.has_value());
  auto directory = ManagedDirectory::wrap(std::make_unique<GatedDirectory>(std::move(*folder), std::move(gate)));
  EXPECT_TRUE(directory.has_value());
  SegmentMetaInventory inventory;
  auto metas = load_metas(*directory, inventory);
  EXPECT_TRUE(metas.has_value());
  return Index::open_from_metas(std::move(*directory), *metas, std::move(inventory));
}

}  // namespace sarvik::testing
