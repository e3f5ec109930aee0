#include "sarvik/indexer/index_writer.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "sarvik/core/log.hpp"
#include "sarvik/core/named_thread.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/indexer/apply_deletes.hpp"
#include "sarvik/indexer/segment_entry.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kIndexWriterLog = "sarvik::indexer::index_writer";
constexpr std::string_view kKilledStatusText =
    "The index writer was killed. It can happen if an indexing worker encountered an Io error for instance.";

void log_info(std::string_view target, std::string_view message) { log::emit(log::Level::Info, target, message); }

}  // namespace

namespace index_writer_detail {

// Liveness and the receiving end of one queue, shared by the writer and the
// workers started on that queue.
struct Status {
  explicit Status(common::Receiver<AddBatch> receiver) : receive_channel(std::move(receiver)) {}

  /// A new handle on the queue; none once killed.
  std::optional<common::Receiver<AddBatch>> operation_receiver() const {
    std::shared_lock lock(mutex);
    return receive_channel;
  }
  void kill() {
    is_alive.store(false, std::memory_order_seq_cst);
    std::optional<common::Receiver<AddBatch>> dropped;
    std::unique_lock lock(mutex);
    dropped.swap(receive_channel);
  }

  std::atomic<bool> is_alive{true};
  mutable std::shared_mutex mutex;
  std::optional<common::Receiver<AddBatch>> receive_channel;
};

// Kills its status when dropped armed: a worker that ends by an error.
class Bomb {
 public:
  explicit Bomb(std::shared_ptr<Status> status) : status_(std::move(status)) {}
  Bomb(Bomb&& other) noexcept : status_(std::move(other.status_)) {}
  Bomb(const Bomb&) = delete;
  Bomb& operator=(const Bomb&) = delete;
  Bomb& operator=(Bomb&&) = delete;
  ~Bomb() {
    if (status_) status_->kill();
  }
  void defuse() { status_.reset(); }

 private:
  std::shared_ptr<Status> status_;
};

// How a worker thread ended.
struct Worker {
  std::optional<Result<void>> result;
};

}  // namespace index_writer_detail

using index_writer_detail::Bomb;
using index_writer_detail::Status;

namespace {

// Fills one segment from `first` and the following batches until the queue
// closes or the budget is nearly used, then hands it to the updater.
Result<void> index_documents(std::size_t memory_budget, Segment segment, AddBatch first,
                             common::Receiver<AddBatch>& receiver, const SegmentUpdater& updater,
                             DeleteCursor delete_cursor, std::atomic<std::size_t>& segments_produced) {
  auto created = SegmentWriter::for_segment(memory_budget, std::move(segment));
  if (!created) return std::unexpected(std::move(created.error()));
  SegmentWriter segment_writer = std::move(*created);
  std::optional<AddBatch> batch(std::move(first));
  while (batch) {
    for (AddOperation& operation : *batch) {
      if (auto added = segment_writer.add_document(std::move(operation)); !added) {
        return std::unexpected(std::move(added.error()));
      }
    }
    if (segment_writer.mem_usage() >= memory_budget - kMarginInBytes) {
      log_info(kIndexWriterLog, "Buffer limit reached, flushing segment with maxdoc=" +
                               std::to_string(segment_writer.max_doc()) + ".");
      break;
    }
    batch = receiver.recv();
    while (batch && batch->empty()) batch = receiver.recv();
  }
  if (!updater.is_alive()) return {};
  const std::uint32_t max_doc = segment_writer.max_doc();
  if (max_doc == 0) common::panic("an indexing segment starts with a document");
  Segment written = segment_writer.segment();
  auto doc_opstamps = std::move(segment_writer).finalize();
  if (!doc_opstamps) return std::unexpected(std::move(doc_opstamps.error()));
  Segment finished = written.with_max_doc(max_doc);
  auto alive = apply_deletes(finished, delete_cursor, *doc_opstamps);
  if (!alive) return std::unexpected(std::move(alive.error()));
  finished.meta().untrack_temp_docstore();
  SegmentEntry entry(finished.meta(), delete_cursor, std::move(*alive));
  auto added = updater.schedule_add_segment(std::move(entry)).wait();
  if (!added) return std::unexpected(std::move(added.error()));
  segments_produced.fetch_add(1, std::memory_order_relaxed);
  return {};
}

Result<void> indexing_worker_loop(Bomb& bomb, common::Receiver<AddBatch>& receiver, const SegmentUpdater& updater,
                                  DeleteCursor delete_cursor, std::size_t memory_budget, const Index& index,
                                  std::atomic<std::size_t>& segments_produced) {
  for (;;) {
    std::optional<AddBatch> batch = receiver.recv();
    while (batch && batch->empty()) batch = receiver.recv();
    if (!batch) {
      bomb.defuse();
      return {};
    }
    // The deletes passed here target none of the new segment's documents. A
    // later batch may carry a lower opstamp, but no delete lies between the
    // two: a delete waits for the documents being sent, and documents
    // stamped after it are sent after it, so each worker receives them after.
    delete_cursor.skip_to(batch->front().opstamp);
    auto indexed = index_documents(memory_budget, index.new_segment(), std::move(*batch), receiver, updater,
                                   delete_cursor, segments_produced);
    if (!indexed) return indexed;
  }
}

}  // namespace

Result<IndexWriter> IndexWriter::create(Index index, std::size_t num_threads, std::size_t memory_budget_per_thread,
                                        DirectoryLock lock) {
  if (memory_budget_per_thread < kMemoryBudgetNumBytesMin) {
    return std::unexpected(SarvikError::invalid_argument(
        "The memory arena in bytes per thread needs to be at least " + std::to_string(kMemoryBudgetNumBytesMin) +
        "."));
  }
  if (memory_budget_per_thread >= kMemoryBudgetNumBytesMax) {
    return std::unexpected(SarvikError::invalid_argument("The memory arena in bytes per thread cannot exceed " +
                                                         std::to_string(kMemoryBudgetNumBytesMax)));
  }
  auto metas = index.load_metas();
  if (!metas) return std::unexpected(std::move(metas.error()));
  Stamper stamper(metas->opstamp);
  DeleteQueue delete_queue;
  auto updater = SegmentUpdater::create(index, stamper, delete_queue.cursor());
  if (!updater) return std::unexpected(std::move(updater.error()));
  IndexWriter writer(std::move(index), num_threads, memory_budget_per_thread, std::move(lock), std::move(stamper),
                     std::move(*updater));
  writer.delete_queue_ = std::move(delete_queue);
  const DeleteCursor delete_cursor = writer.delete_queue_.cursor();
  for (std::size_t i = 0; i < num_threads; ++i) {
    if (auto started = writer.add_indexing_worker(delete_cursor); !started) {
      return std::unexpected(std::move(started.error()));
    }
  }
  return writer;
}

IndexWriter::IndexWriter(Index index, std::size_t num_threads, std::size_t memory_budget_per_thread,
                         DirectoryLock lock, Stamper stamper, SegmentUpdater updater)
    : index_(std::move(index)),
      lock_(std::move(lock)),
      num_threads_(num_threads),
      memory_budget_per_thread_(memory_budget_per_thread),
      swap_lock_(std::make_unique<std::shared_mutex>()),
      segment_updater_(std::move(updater)),
      stamper_(std::move(stamper)),
      segments_produced_(std::make_shared<std::atomic<std::size_t>>(0)) {
  auto [sender, receiver] = common::bounded<AddBatch>(kPipelineMaxSizeInDocs);
  operation_sender_.emplace(std::move(sender));
  status_ = std::make_shared<Status>(std::move(receiver));
}

IndexWriter::IndexWriter(IndexWriter&& other) noexcept
    : index_(std::move(other.index_)),
      lock_(std::move(other.lock_)),
      num_threads_(other.num_threads_),
      memory_budget_per_thread_(other.memory_budget_per_thread_),
      swap_lock_(std::move(other.swap_lock_)),
      status_(std::move(other.status_)),
      operation_sender_(std::move(other.operation_sender_)),
      segment_updater_(std::move(other.segment_updater_)),
      workers_(std::move(other.workers_)),
      worker_states_(std::move(other.worker_states_)),
      delete_queue_(std::move(other.delete_queue_)),
      stamper_(std::move(other.stamper_)),
      worker_id_(other.worker_id_),
      segments_produced_(std::move(other.segments_produced_)),
      dead_(std::move(other.dead_)) {
  other.operation_sender_.reset();
  other.segment_updater_.reset();
  other.lock_.reset();
}

IndexWriter::~IndexWriter() { drop(); }

void IndexWriter::drop() {
  if (!segment_updater_) return;  // moved from
  segment_updater_->kill();
  {
    std::unique_lock lock(*swap_lock_);
    // The old queue closes: workers drain it, then end.
    auto [sender, receiver] = common::bounded<AddBatch>(1);
    operation_sender_.emplace(std::move(sender));
  }
  (void)join_workers();
  // Merges under way end before the lock goes, so no other writer sees
  // their files appear.
  segment_updater_->wait_merging_threads();
  segment_updater_.reset();
  lock_.reset();
}

Result<void> IndexWriter::add_indexing_worker(DeleteCursor delete_cursor) {
  std::optional<common::Receiver<AddBatch>> receiver = status_->operation_receiver();
  if (!receiver) return std::unexpected(SarvikError::error_in_thread(std::string(kKilledStatusText)));
  auto worker = std::make_shared<index_writer_detail::Worker>();
  auto body = [worker, bomb = std::make_shared<Bomb>(status_), receiver = std::move(*receiver),
               updater = *segment_updater_, cursor = std::move(delete_cursor), budget = memory_budget_per_thread_,
               index = index_, produced = segments_produced_]() mutable {
    Result<void> result;
    try {
      result = indexing_worker_loop(*bomb, receiver, updater, std::move(cursor), budget, index, *produced);
    } catch (const std::exception& fault) {
      result = std::unexpected(SarvikError::error_in_thread(std::string("An indexing worker failed: ") + fault.what()));
    } catch (...) {
      result = std::unexpected(SarvikError::error_in_thread("An indexing worker failed: unknown fault"));
    }
    // The queue handle goes before the bomb: when every worker is gone,
    // sends fail instead of blocking.
    { auto dropped = std::move(receiver); }
    bomb.reset();
    worker->result.emplace(std::move(result));
  };
  auto thread = spawn_named_thread("thrd-sarvik-index" + std::to_string(worker_id_), std::move(body));
  if (!thread) return std::unexpected(SarvikError::io_error(std::move(thread.error())));
  ++worker_id_;
  workers_.push_back(std::move(*thread));
  worker_states_.push_back(std::move(worker));
  return {};
}

Result<void> IndexWriter::join_workers() {
  std::optional<SarvikError> first_error;
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    workers_[i].join();
    auto& result = worker_states_[i]->result;
    if (!first_error) {
      if (!result) {
        first_error = SarvikError::error_in_thread("An indexing worker ended without a result");
      } else if (!*result) {
        first_error = std::move(result->error());
      }
    }
  }
  workers_.clear();
  worker_states_.clear();
  if (first_error) return std::unexpected(std::move(*first_error));
  return {};
}

Result<Opstamp> IndexWriter::add_document(SarvikDocument document) {
  std::shared_lock lock(*swap_lock_);
  const Opstamp opstamp = stamper_.stamp();
  if (dead_) return std::unexpected(*dead_);
  if (status_->is_alive.load(std::memory_order_seq_cst)) {
    AddBatch batch;
    batch.push_back(AddOperation{opstamp, std::move(document)});
    if (operation_sender_->send(std::move(batch))) return opstamp;
  }
  return std::unexpected(error_in_index_worker_thread("An index writer was killed."));
}

Result<Opstamp> IndexWriter::delete_documents(std::shared_ptr<const DeleteTarget> target) {
  if (!target) return std::unexpected(SarvikError::invalid_argument("a delete needs a target"));
  std::unique_lock lock(*swap_lock_);
  if (dead_) return std::unexpected(*dead_);
  // Opstamps reach the queue in increasing order.
  const Opstamp opstamp = stamper_.stamp();
  delete_queue_.push(DeleteOperation{opstamp, std::move(target)});
  return opstamp;
}

Result<PreparedCommit> IndexWriter::prepare_commit() {
  if (dead_) return std::unexpected(*dead_);
  log_info(kIndexWriterLog, "Preparing commit");
  // The new workers read deletes from the swap on: every delete that can
  // target a document of the new queue comes after it, also one queued while
  // the old workers are still finishing their segments.
  std::optional<DeleteCursor> delete_cursor;
  {
    std::unique_lock lock(*swap_lock_);
    auto [sender, receiver] = common::bounded<AddBatch>(kPipelineMaxSizeInDocs);
    operation_sender_.emplace(std::move(sender));
    status_ = std::make_shared<Status>(std::move(receiver));
    delete_cursor.emplace(delete_queue_.cursor());
  }
  // A failure leaves the writer dead rather than with documents silently
  // missing. The new queue is killed before the swap lock is taken: an add
  // may hold the lock shared while blocked in a send on that queue, which no
  // worker reads yet (none, or not all, started). Dropping the queue's last
  // receiver makes that send fail and the lock free.
  auto die = [&](SarvikError error) -> Result<PreparedCommit> {
    status_->kill();
    std::unique_lock lock(*swap_lock_);
    dead_ = error;
    return std::unexpected(std::move(error));
  };
  // Every old worker is joined, also after a failure.
  if (auto joined = join_workers(); !joined) return die(std::move(joined.error()));
  for (std::size_t i = 0; i < num_threads_; ++i) {
    if (auto started = add_indexing_worker(*delete_cursor); !started) return die(std::move(started.error()));
  }
  // Stamped where no delete is between taking its opstamp and joining the
  // queue: the commit then applies every delete stamped before it.
  const Opstamp commit_opstamp = [&] {
    std::shared_lock lock(*swap_lock_);
    return stamper_.stamp();
  }();
  log_info(kIndexWriterLog, "Prepared commit " + std::to_string(commit_opstamp));
  return PreparedCommit(*this, commit_opstamp);
}

FutureResult<Opstamp> PreparedCommit::commit_future() && {
  log_info("sarvik::indexer::prepared_commit", "committing " + std::to_string(opstamp_));
  return writer_->segment_updater_->schedule_commit(opstamp_, std::move(payload_));
}

Result<Opstamp> IndexWriter::commit() {
  auto prepared = prepare_commit();
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return std::move(*prepared).commit_future().wait();
}

std::size_t IndexWriter::segments_produced() const { return segments_produced_->load(std::memory_order_relaxed); }

Result<IndexWriter> Index::writer(std::size_t memory_budget_in_bytes) const {
  std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(std::thread::hardware_concurrency(),
                                                                      kMaxNumThreads));
  if (memory_budget_in_bytes / threads < kMemoryBudgetNumBytesMin) {
    threads = std::max<std::size_t>(1, memory_budget_in_bytes / kMemoryBudgetNumBytesMin);
  }
  auto lock = directory().acquire_lock(INDEX_WRITER_LOCK);
  if (!lock) {
    return std::unexpected(SarvikError::lock_failure(
        std::move(lock.error()),
        "Failed to acquire index lock. If you are using a regular directory, this means there is already an "
        "`IndexWriter` working on this `Directory`, in this process or in a different process."));
  }
  return IndexWriter::create(*this, threads, memory_budget_in_bytes / threads, std::move(*lock));
}

}  // namespace sarvik
