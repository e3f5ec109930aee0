#pragma once
// `ThreadPool` (internal): a fixed set of named threads running queued tasks
// in submission order. Destroying the pool lets queued tasks finish, then
// joins its threads; a pool destroyed from one of its own threads detaches
// that thread instead of joining it (it ends after its current task).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sarvik/core/named_thread.hpp"

namespace sarvik::indexer_detail {

class ThreadPool {
 public:
  /// Starts `num_threads` threads named by `name_of(index)`; the error text
  /// when a thread cannot be started.
  [[nodiscard]] static std::expected<std::unique_ptr<ThreadPool>, std::string> create(
      std::size_t num_threads, const std::function<std::string(std::size_t)>& name_of) {
    auto pool = std::unique_ptr<ThreadPool>(new ThreadPool());
    for (std::size_t i = 0; i < num_threads; ++i) {
      auto state = pool->state_;
      auto thread = spawn_named_thread(name_of(i), [state] { run(*state); });
      if (!thread) return std::unexpected(thread.error().to_string());
      pool->threads_.push_back(std::move(*thread));
    }
    return pool;
  }

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  ~ThreadPool() {
    {
      std::lock_guard lock(state_->mutex);
      state_->closing = true;
    }
    state_->ready.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
  }

  /// Queues `task`; it runs on the first free thread.
  void spawn(std::function<void()> task) {
    {
      std::lock_guard lock(state_->mutex);
      state_->tasks.push_back(std::move(task));
    }
    state_->ready.notify_one();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool closing = false;
  };

  ThreadPool() : state_(std::make_shared<State>()) {}

  static void run(State& state) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(state.mutex);
        state.ready.wait(lock, [&] { return state.closing || !state.tasks.empty(); });
        if (state.tasks.empty()) return;
        task = std::move(state.tasks.front());
        state.tasks.pop_front();
      }
      task();
    }
  }

  // Shared with the threads, so a detached thread never outlives it.
  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
};

}  // namespace sarvik::indexer_detail
