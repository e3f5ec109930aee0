/*
 * Thread pool behind Executor. Worker threads take jobs from one shared queue guarded by one
 * mutex. run_all queues a batch and blocks until every job in it has run, running queued jobs
 * itself while it waits. Destroying the pool sets stopping, wakes every worker and joins them.
 */
#include "sarvik/reader/executor.hpp"

#include "sarvik/core/named_thread.hpp"

namespace sarvik {

Result<Executor> Executor::multi_thread(std::size_t num_threads, const std::string& prefix) {
  Executor executor;
  executor.pool_ = std::make_unique<Pool>();
  Pool* pool = executor.pool_.get();
  for (std::size_t i = 0; i < num_threads; ++i) {
    auto thread = spawn_named_thread(prefix + std::to_string(i), [pool] { pool->worker(); });
    // When a spawn fails, the threads already started are joined as the local executor and its
    // pool are destroyed on return.
    if (!thread) return std::unexpected(SarvikError::from_thread_pool_build_error(thread.error().to_string()));
    pool->threads.push_back(std::move(*thread));
  }
  return executor;
}

Executor::~Executor() = default;

Executor::Pool::~Pool() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  work_ready.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void Executor::Pool::worker() {
  std::unique_lock lock(mutex);
  for (;;) {
    work_ready.wait(lock, [this] { return stopping || !queue.empty(); });
    // The wait ends with an empty queue only once stopping is set, so queued jobs are drained
    // before a worker exits.
    if (queue.empty()) return;
    std::function<void()> job = std::move(queue.front());
    queue.pop_front();
    // The lock is released while the job runs so that other threads can take jobs and finish them.
    lock.unlock();
    job();
    lock.lock();
  }
}

void Executor::Pool::run_all(std::vector<std::function<void()>> jobs) {
  // The counter is shared by every wrapper and decremented under the mutex after each job.
  auto remaining = std::make_shared<std::size_t>(jobs.size());
  {
    std::lock_guard lock(mutex);
    for (auto& job : jobs) {
      queue.emplace_back([this, remaining, job = std::move(job)] {
        job();
        std::lock_guard done_lock(mutex);
        // The wrapper that finishes the last job wakes the caller waiting below.
        if (--*remaining == 0) work_done.notify_all();
      });
    }
  }
  work_ready.notify_all();
  // The caller works too, so a call from inside the pool cannot starve it.
  std::unique_lock lock(mutex);
  while (*remaining > 0) {
    if (!queue.empty()) {
      std::function<void()> job = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      job();
      lock.lock();
    } else {
      // Wakes when the batch is finished or when a job appears that the caller can run.
      work_done.wait(lock, [&] { return *remaining == 0 || !queue.empty(); });
    }
  }
}

}  // namespace sarvik
