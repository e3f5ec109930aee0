#pragma once
// `Executor`: runs one operation over a list of arguments, in order on the
// calling thread or as jobs on a pool of named threads, and gives the
// results in argument order or the first failure.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sarvik/core/error.hpp"

namespace sarvik {

class Executor {
 public:
  /// Runs everything on the calling thread.
  [[nodiscard]] static Executor single_thread() { return Executor(); }
  /// A pool of `num_threads` threads named `prefix` followed by 0, 1, ...;
  /// a thread that cannot start is a `SystemError`.
  [[nodiscard]] static Result<Executor> multi_thread(std::size_t num_threads, const std::string& prefix);

  Executor(Executor&&) noexcept = default;
  Executor& operator=(Executor&&) noexcept = default;
  ~Executor();

  /// The operation's results in argument order, or the first failure. The
  /// single-thread form stops at the first failure; the pool form runs every
  /// job and returns the failure of the lowest argument that failed.
  template <class T, class A, class F>
  [[nodiscard]] Result<std::vector<T>> map(F&& operation, std::vector<A> arguments) const {
    std::vector<T> results;
    results.reserve(arguments.size());
    if (!pool_) {
      for (A& argument : arguments) {
        Result<T> result = operation(std::move(argument));
        if (!result) return std::unexpected(std::move(result.error()));
        results.push_back(std::move(*result));
      }
      return results;
    }
    std::vector<std::optional<Result<T>>> slots(arguments.size());
    std::vector<std::function<void()>> jobs;
    jobs.reserve(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      jobs.emplace_back([&, i] { slots[i].emplace(operation(std::move(arguments[i]))); });
    }
    pool_->run_all(std::move(jobs));
    for (auto& slot : slots) {
      if (!slot) return std::unexpected(SarvikError::internal_error("One of the mapped execution failed."));
      if (!*slot) return std::unexpected(std::move(slot->error()));
      results.push_back(std::move(**slot));
    }
    return results;
  }

  [[nodiscard]] bool is_single_thread() const { return pool_ == nullptr; }

 private:
  class Pool {
   public:
    ~Pool();
    /// Runs the jobs on the pool; the caller helps and returns once all ended.
    void run_all(std::vector<std::function<void()>> jobs);
    void worker();

    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable work_done;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;
  };

  Executor() = default;

  std::unique_ptr<Pool> pool_;
};

}  // namespace sarvik
