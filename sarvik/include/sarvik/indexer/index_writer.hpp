#pragma once
// `IndexWriter`: the only way documents enter an index. Each added document
// takes an opstamp and goes through a bounded queue to one of the indexing
// worker threads ("thrd-sarvik-index" + number), each building its own
// segment in memory until its budget is nearly used or the queue closes; a
// commit waits for every queued document to be in a segment and has the
// segment updater write "meta.json". One writer per index folder at a time
// (the writer lock, held for the writer's whole life).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "sarvik/common/channel.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/core/future_result.hpp"
#include "sarvik/core/opstamp.hpp"
#include "sarvik/directory/lock.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/indexer/delete_queue.hpp"
#include "sarvik/indexer/delete_target.hpp"
#include "sarvik/indexer/segment_updater.hpp"
#include "sarvik/indexer/segment_writer.hpp"
#include "sarvik/indexer/stamper.hpp"
#include "sarvik/schema/document/sarvik_document.hpp"

namespace sarvik {

/// Most indexing workers of one writer.
inline constexpr std::size_t kMaxNumThreads = 8;
/// Least memory budget of one worker, in bytes.
inline constexpr std::size_t kMemoryBudgetNumBytesMin = 15'000'000;
/// A worker's budget must stay below this: 4,294,967,295 - 1,000,000 bytes.
inline constexpr std::size_t kMemoryBudgetNumBytesMax = 4'293'967'295;
/// A segment is flushed once its memory use reaches the budget minus this margin.
inline constexpr std::size_t kMarginInBytes = 1'000'000;
/// Batches the operation queue holds before `add_document` blocks.
inline constexpr std::size_t kPipelineMaxSizeInDocs = 10'000;

/// The operations handed to one worker at once; workers skip empty batches.
using AddBatch = std::vector<AddOperation>;

namespace index_writer_detail {
struct Status;
struct Worker;
}  // namespace index_writer_detail

class IndexWriter;

/// A commit whose opstamp is taken; `commit_future` hands it to the updater.
class PreparedCommit {
 public:
  [[nodiscard]] Opstamp opstamp() const { return opstamp_; }
  /// Schedules the commit on the segment updater.
  [[nodiscard]] FutureResult<Opstamp> commit_future() &&;

 private:
  friend class IndexWriter;
  PreparedCommit(IndexWriter& writer, Opstamp opstamp) : writer_(&writer), opstamp_(opstamp) {}
  IndexWriter* writer_;
  std::optional<std::string> payload_;
  Opstamp opstamp_;
};

/// Move-only. `add_document` and `delete_documents` may be called from
/// several threads at once, also while a commit runs; commits need one thread
/// at a time, and destruction exclusive use. Destroying the writer stops
/// its workers and drops every uncommitted document; merges still under way
/// give up at their next check and their results are never written.
class IndexWriter {
 public:
  /// `num_threads` workers with `memory_budget_per_thread` bytes each, holding
  /// `lock`. A budget below 15,000,000 or from 4,293,967,295 on is
  /// `InvalidArgument` (the lock is then released); then the errors of
  /// reading "meta.json", of the segment updater and of starting a thread.
  [[nodiscard]] static Result<IndexWriter> create(Index index, std::size_t num_threads,
                                                  std::size_t memory_budget_per_thread, DirectoryLock lock);

  IndexWriter(IndexWriter&& other) noexcept;
  IndexWriter& operator=(IndexWriter&&) = delete;
  IndexWriter(const IndexWriter&) = delete;
  IndexWriter& operator=(const IndexWriter&) = delete;
  ~IndexWriter();

  /// Stamps `document` and queues it (blocking while the queue is full).
  /// Once a worker has failed: `ErrorInThread` "An index writer was killed.
  /// A worker thread encountered an error ..." (or, after a commit reported
  /// the failure, that worker's error); the opstamp stays consumed.
  [[nodiscard]] Result<Opstamp> add_document(SarvikDocument document);

  /// Stamps a delete of every document `target` selects among those added
  /// before it and queues it; documents added after it are kept. The delete
  /// reaches new segments as they are written and committed segments at the
  /// next commit, which makes it visible. A null target is `InvalidArgument`;
  /// once a commit found a failed worker, that worker's error.
  [[nodiscard]] Result<Opstamp> delete_documents(std::shared_ptr<const DeleteTarget> target);

  /// Waits until every document added before the call is in a segment,
  /// restarts the workers and takes the commit's opstamp.
  [[nodiscard]] Result<PreparedCommit> prepare_commit();
  /// `prepare_commit`, then the commit itself; answers its opstamp. A worker
  /// that failed makes this and every later call fail with its error (the
  /// writer is then dead and must be dropped).
  [[nodiscard]] Result<Opstamp> commit();

  [[nodiscard]] const Index& index() const { return index_; }
  [[nodiscard]] const SegmentUpdater& segment_updater() const { return *segment_updater_; }
  [[nodiscard]] std::size_t num_threads() const { return num_threads_; }
  [[nodiscard]] std::size_t memory_budget_per_thread() const { return memory_budget_per_thread_; }
  /// Segments the workers have handed to the updater so far.
  [[nodiscard]] std::size_t segments_produced() const;

 private:
  friend class PreparedCommit;
  IndexWriter(Index index, std::size_t num_threads, std::size_t memory_budget_per_thread, DirectoryLock lock,
              Stamper stamper, SegmentUpdater updater);

  // Starts a worker on the current queue, reading deletes from `delete_cursor`
  // on, which must stand before every delete stamped after the queue's start.
  [[nodiscard]] Result<void> add_indexing_worker(DeleteCursor delete_cursor);
  // Joins every worker; the first failure, if any.
  [[nodiscard]] Result<void> join_workers();
  void drop();

  Index index_;
  std::optional<DirectoryLock> lock_;
  std::size_t num_threads_;
  std::size_t memory_budget_per_thread_;
  // Guards the sending end and the status against a commit swapping them.
  // A delete holds it exclusively while it takes its opstamp and joins the
  // queue, and documents and commits take theirs under it shared, so whatever
  // is stamped after a delete finds the delete queued. New workers' delete
  // cursors are taken under it with the swap.
  std::unique_ptr<std::shared_mutex> swap_lock_;
  std::shared_ptr<index_writer_detail::Status> status_;
  std::optional<common::Sender<AddBatch>> operation_sender_;
  std::optional<SegmentUpdater> segment_updater_;
  std::vector<std::thread> workers_;
  std::vector<std::shared_ptr<index_writer_detail::Worker>> worker_states_;
  DeleteQueue delete_queue_;
  Stamper stamper_;
  std::uint64_t worker_id_ = 0;
  std::shared_ptr<std::atomic<std::size_t>> segments_produced_;
  // Set once a commit found a failed worker: the writer stays dead.
  std::optional<SarvikError> dead_;
};

}  // namespace sarvik
