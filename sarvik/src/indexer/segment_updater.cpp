/*
 * Keeps the index's segment list and "meta.json" up to date through adding segments, committing
 * and merging. Add, commit and end-of-merge tasks run on a one-thread pool, so they take turns
 * over the shared state in Inner. Merges run on a separate pool of four threads. Each merge hands
 * its result back by scheduling an end-of-merge task and waiting for it. Every add, commit and
 * merge end asks the merge policy for new candidates. Once killed, no task is scheduled, no meta
 * file is written, and queued merges skip their work.
 */
#include "sarvik/indexer/segment_updater.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <variant>
#include <vector>

#include "indexer/thread_pool.hpp"
#include "sarvik/core/log.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/indexer/apply_deletes.hpp"
#include "sarvik/indexer/index_merger.hpp"
#include "sarvik/indexer/segment_manager.hpp"
#include "sarvik/indexer/segment_serializer.hpp"

namespace sarvik {

namespace {

constexpr std::string_view kSegmentUpdaterLog = "sarvik::indexer::segment_updater";
constexpr std::size_t kNumMergeThreads = 4;
constexpr std::string_view kKilledText = "Segment updater killed";
constexpr std::string_view kTaskFailureText = "A segment_updater future did not succeed. This should never happen.";

void log_at(log::Level level, std::string_view message) { log::emit(level, kSegmentUpdaterLog, message); }

// Two ids print as "[a, b]", each id given as its debug string.
std::string ids_debug(const std::vector<SegmentId>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ", ";
    text += ids[i].debug_string();
  }
  return text + "]";
}

}  // namespace

namespace segment_updater_detail {

// State shared by every SegmentUpdater handle and task over one index. Merge threads hold it only
// through a weak handle.
struct Inner {
  Inner(Index idx, Stamper st, SegmentManager manager)
      : index(std::move(idx)), stamper(std::move(st)), segment_manager(std::move(manager)) {}

  mutable std::shared_mutex active_meta_lock;
  // The meta last written to "meta.json", or the one loaded at creation. It is replaced whole
  // under the lock, so a reader's copy of the pointer stays valid and unchanged.
  std::shared_ptr<const IndexMeta> active_meta;
  Index index;
  Stamper stamper;
  SegmentManager segment_manager;
  mutable std::shared_mutex merge_policy_lock;
  // Replaced by set_merge_policy. Each merge check reads it once under the shared lock.
  std::shared_ptr<const MergePolicy> merge_policy = std::make_shared<LogMergePolicy>();
  // Set by kill and never cleared.
  std::atomic<bool> killed{false};
  MergeOperationInventory merge_operations;

  // Merges queued or running, for `wait_merging_threads`.
  std::mutex merges_mutex;
  std::condition_variable merges_done;
  // Incremented before a merge is handed to the pool and decremented when its thread ends, always
  // under merges_mutex.
  std::size_t merges_running = 0;
  // Counts every merge ever handed to the pool and never decreases.
  std::atomic<std::size_t> merges_started{0};

  // Declared last: destroyed first, so their threads end while the state
  // they use is still whole.
  std::unique_ptr<indexer_detail::ThreadPool> merge_pool;
  std::unique_ptr<indexer_detail::ThreadPool> updater_pool;
};

}  // namespace segment_updater_detail

using segment_updater_detail::Inner;

namespace {

// The living set for garbage collection: the files of every segment meta the index still holds
// anywhere, plus "meta.json".
std::set<std::filesystem::path> list_files_of(const Inner& inner) {
  std::set<std::filesystem::path> files;
  for (const SegmentMeta& meta : inner.index.inventory().all()) {
    std::set<std::filesystem::path> of_meta = meta.list_files();
    files.insert(of_meta.begin(), of_meta.end());
  }
  files.insert("meta.json");
  return files;
}

// The files a merge may have written: every file of its merged segment, and
// the ".del" files it wrote for its inputs while bringing their deletes up to
// its target opstamp.
struct MergeWrites {
  std::optional<SegmentId> merged_segment;
  std::vector<std::filesystem::path> input_delete_files;
};

// Removes what a merge that gave up (or whose result was refused) wrote, so
// that its partly written segment does not stay on disk. A segment meta still
// held anywhere keeps its files: a merged segment taken into a register
// before a later step failed is never touched, nor is a ".del" file that a
// held meta names. Called once the merge holds no meta of its own; its
// segment ids are fresh, so no other writer can name these files.
void remove_abandoned_merge_files(const Inner& inner, const MergeWrites& writes) {
  const ManagedDirectory& directory = inner.index.directory();
  std::vector<std::filesystem::path> doomed;
  const std::vector<SegmentMeta> held = inner.index.inventory().all();
  // The merged segment's files are found by their "<uuid>." name prefix, but only when no held
  // meta carries its id.
  if (writes.merged_segment &&
      std::ranges::none_of(held, [&](const SegmentMeta& meta) { return meta.id() == *writes.merged_segment; })) {
    const std::string prefix = writes.merged_segment->uuid_string() + ".";
    for (const std::filesystem::path& path : directory.list_managed_files()) {
      if (path.native().starts_with(prefix)) doomed.push_back(path);
    }
  }
  if (!writes.input_delete_files.empty()) {
    // An input ".del" file is spared if a living meta still lists it.
    const std::set<std::filesystem::path> living = list_files_of(inner);
    for (const std::filesystem::path& path : writes.input_delete_files) {
      if (!living.contains(path)) doomed.push_back(path);
    }
  }
  // The names stay listed as managed until the next garbage collection
  // finds the files gone; a crash before then leaves them to it as well.
  for (const std::filesystem::path& path : doomed) {
    auto deleted = directory.delete_file(path);
    if (deleted) {
      log_at(log::Level::Info, "Deleted " + path_debug(path));
    } else if (!std::holds_alternative<DeleteError::FileDoesNotExist>(deleted.error().value)) {
      log_at(log::Level::Error, "Failed to delete " + path_debug(path));
    }
  }
}

// Task scheduling and the tasks themselves, over the shared state.
class Tasks {
 public:
  explicit Tasks(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

  // Returns a future for the task's result; the task runs later on the updater thread with a Tasks
  // over the same state. A killed updater answers at once with an error, and the task never runs.
  template <class T, class Fn>
  FutureResult<T> schedule(Fn task) const {
    auto [future, sender] = FutureResult<T>::create(std::string(kTaskFailureText));
    if (inner_->killed.load(std::memory_order_seq_cst)) {
      std::move(sender).send(std::unexpected(SarvikError::system_error(std::string(kKilledText))));
      return std::move(future);
    }
    auto shared_sender = std::make_shared<FutureSender<T>>(std::move(sender));
    inner_->updater_pool->spawn([inner = inner_, shared_sender, task = std::move(task)]() mutable {
      std::move(*shared_sender).send(task(Tasks(inner)));
    });
    return std::move(future);
  }

  // Runs on the updater thread. The new segment becomes uncommitted, and merges are then
  // considered with it included.
  Result<void> add_segment_task(SegmentEntry entry) const {
    inner_->segment_manager.add_segment(std::move(entry));
    consider_merge_options();
    return {};
  }

  // Advances the deletes of every segment, committed or not, to `opstamp`. It then writes
  // "meta.json", moves all entries to committed, collects garbage and looks for merges. A failure
  // while advancing or saving returns before the registers change.
  Result<Opstamp> commit_task(Opstamp opstamp, std::optional<std::string> payload) const {
    std::vector<SegmentEntry> entries = inner_->segment_manager.segment_entries();
    for (SegmentEntry& entry : entries) {
      auto advanced = advance_deletes(inner_->index.segment_for_meta(entry.meta()), entry, opstamp);
      if (!advanced) return std::unexpected(std::move(advanced.error()));
    }
    // Segments without a live document leave the committed set.
    std::erase_if(entries, [](const SegmentEntry& entry) { return entry.meta().num_docs() == 0; });
    std::vector<SegmentMeta> metas;
    metas.reserve(entries.size());
    for (const SegmentEntry& entry : entries) metas.push_back(entry.meta());
    // The registers change only once "meta.json" lists the new state.
    if (auto saved = save_metas(opstamp, std::move(payload), std::move(metas)); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
    inner_->segment_manager.commit(std::move(entries));
    garbage_collect_files();
    consider_merge_options();
    return opstamp;
  }

  // Writes "meta.json" listing `metas` (largest `max_doc` first), then makes
  // it the active meta. Refused once the updater is killed.
  Result<void> save_metas(Opstamp opstamp, std::optional<std::string> payload, std::vector<SegmentMeta> metas) const {
    // A task scheduled before kill may run after it, so the flag is checked again before writing.
    if (inner_->killed.load(std::memory_order_seq_cst)) {
      return std::unexpected(SarvikError::system_error(std::string(kKilledText)));
    }
    // The sort is stable, so segments with equal max_doc keep their order.
    std::stable_sort(metas.begin(), metas.end(), [](const SegmentMeta& a, const SegmentMeta& b) {
      return -static_cast<std::int64_t>(static_cast<std::int32_t>(a.max_doc())) <
             -static_cast<std::int64_t>(static_cast<std::int32_t>(b.max_doc()));
    });
    IndexMeta meta{
        .index_settings = inner_->index.settings(),
        .segments = std::move(metas),
        .schema = inner_->index.schema(),
        .opstamp = opstamp,
        .payload = std::move(payload),
    };
    if (auto saved = sarvik::save_metas(meta, inner_->index.directory()); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
    // The active meta changes only after the file is written, so load_meta never returns a state
    // that failed to save.
    std::unique_lock lock(inner_->active_meta_lock);
    inner_->active_meta = std::make_shared<const IndexMeta>(std::move(meta));
    return {};
  }

  void garbage_collect_files() const {
    log_at(log::Level::Info, "Running garbage collection");
    // The callback holds its own handle on the state and returns list_files_of it. The result of
    // the collection is ignored.
    std::shared_ptr<Inner> inner = inner_;
    (void)inner_->index.directory().garbage_collect([inner] { return list_files_of(*inner); });
  }

  void consider_merge_options() const;
  Result<std::optional<SegmentMeta>> end_merge(const MergeOperation& operation,
                                               std::optional<SegmentEntry> merged) const;

  Result<void> end_merge_task(const MergeOperation& operation, std::optional<SegmentEntry> merged) const;

  std::shared_ptr<const IndexMeta> load_meta() const {
    std::shared_lock lock(inner_->active_meta_lock);
    return inner_->active_meta;
  }

 private:
  void start_merge(MergeOperation operation) const;
  static Result<std::optional<SegmentEntry>> merge(const Inner& inner, const MergeOperation& operation,
                                                   std::vector<SegmentEntry> entries, MergeWrites& writes);

  std::shared_ptr<Inner> inner_;
};

}  // namespace

namespace {

// Segments already in a merge are left out. The policy is copied once under its lock, so a
// concurrent set_merge_policy only affects later checks. Every operation is built, and so tracked,
// before the first one starts.
void Tasks::consider_merge_options() const {
  SegmentIdSet in_merge = inner_->merge_operations.segment_in_merge();
  auto [committed, uncommitted] = inner_->segment_manager.get_mergeable_segments(in_merge);
  std::shared_ptr<const MergePolicy> policy;
  {
    std::shared_lock lock(inner_->merge_policy_lock);
    policy = inner_->merge_policy;
  }
  std::vector<MergeOperation> operations;
  // Uncommitted merges target a fresh opstamp from the stamper. Committed merges target the
  // opstamp of the last saved meta, which is the one end_merge_task writes them under again.
  const Opstamp uncommitted_target = inner_->stamper.stamp();
  for (MergeCandidate& candidate : policy->compute_merge_candidates(uncommitted)) {
    operations.emplace_back(inner_->merge_operations, uncommitted_target, std::move(candidate.segment_ids));
  }
  const Opstamp committed_target = load_meta()->opstamp;
  for (MergeCandidate& candidate : policy->compute_merge_candidates(committed)) {
    operations.emplace_back(inner_->merge_operations, committed_target, std::move(candidate.segment_ids));
  }
  for (MergeOperation& operation : operations) start_merge(std::move(operation));
}

void Tasks::start_merge(MergeOperation operation) const {
  if (operation.segment_ids().empty()) common::panic("Segment_ids cannot be empty.");
  auto entries = inner_->segment_manager.start_merge(operation.segment_ids());
  // A refused merge is logged, and its operation is dropped when this function returns.
  if (!entries) {
    log_at(log::Level::Warn, "Starting the merge failed for the following reason. This is not fatal. " +
                                 entries.error().to_string());
    return;
  }
  log_at(log::Level::Info, "Starting merge  - " + ids_debug(operation.segment_ids()));
  {
    // Counted before the task is queued, so wait_merging_threads also waits for merges that have
    // not started yet.
    std::lock_guard lock(inner_->merges_mutex);
    ++inner_->merges_running;
  }
  inner_->merges_started.fetch_add(1, std::memory_order_relaxed);
  // The merge task holds a weak handle: the updater's pools are never joined
  // from their own threads, and a dropped writer does not wait for merges
  // beyond the one under way.
  std::weak_ptr<Inner> weak = inner_;
  inner_->merge_pool->spawn([weak, operation = std::move(operation), entries = std::move(*entries)]() mutable {
    // If the state is already gone, the merge is skipped.
    std::shared_ptr<Inner> inner = weak.lock();
    if (!inner) return;
    Inner& state = *inner;
    MergeWrites writes;
    // A merge that begins after kill does no work and is treated as cancelled.
    Result<std::optional<SegmentEntry>> merged =
        state.killed.load(std::memory_order_seq_cst)
            ? Result<std::optional<SegmentEntry>>(std::unexpected(SarvikError::system_error(std::string(kKilledText))))
            : merge(state, operation, std::move(entries), writes);
    bool taken_in = false;
    if (merged) {
      std::optional<SegmentEntry> result = std::move(*merged);
      // Counts as taken in only when end_merge succeeded, which means the merged segment was
      // registered.
      taken_in = Tasks(inner).end_merge(operation, std::move(result)).has_value();
    } else {
      log_at(log::Level::Warn, "Merge of " + ids_debug(operation.segment_ids()) +
                                   " was cancelled: " + merged.error().debug_string());
    }
    // Whatever the result still holds is released before the clean-up checks which metas are held.
    merged = std::optional<SegmentEntry>();
    if (!taken_in) remove_abandoned_merge_files(state, writes);
    {
      std::lock_guard lock(state.merges_mutex);
      --state.merges_running;
    }
    // Notified after the count drops, which wakes wait_merging_threads.
    state.merges_done.notify_all();
    // The last handle may go here: the pools then detach this thread.
    inner.reset();
  });
}

Result<std::optional<SegmentEntry>> Tasks::merge(const Inner& inner, const MergeOperation& operation,
                                                 std::vector<SegmentEntry> entries, MergeWrites& writes) {
  // When the inputs hold no live document, no segment is written, and the empty result makes
  // end_merge only remove the inputs.
  std::uint64_t live_docs = 0;
  for (const SegmentEntry& entry : entries) live_docs += entry.meta().num_docs();
  if (live_docs == 0) return std::optional<SegmentEntry>();

  // The new segment's meta is held (and its files counted as living) until
  // the merged entry is registered or the merge is abandoned.
  Segment merged_segment = inner.index.new_segment();
  writes.merged_segment = merged_segment.id();
  std::vector<Segment> segments;
  for (SegmentEntry& entry : entries) {
    // Each input's deletes are advanced to the merge's target opstamp. If that changed its delete
    // opstamp, the input's ".del" path is recorded for clean-up.
    const std::optional<Opstamp> delete_opstamp = entry.meta().delete_opstamp();
    auto advanced = advance_deletes(inner.index.segment_for_meta(entry.meta()), entry, operation.target_opstamp());
    if (!advanced) return std::unexpected(std::move(advanced.error()));
    if (entry.meta().delete_opstamp() != delete_opstamp) {
      writes.input_delete_files.push_back(entry.meta().relative_path(SegmentFileKind::DeleteBitSetFile));
    }
    segments.push_back(inner.index.segment_for_meta(entry.meta()));
  }
  // The inputs are not empty here, since they hold live documents. The merged entry starts from
  // the first input's delete cursor.
  DeleteCursor cursor = entries.front().delete_cursor();
  auto merger = IndexMerger::open(inner.index.schema(), inner.index.settings(), std::move(segments));
  if (!merger) return std::unexpected(std::move(merger.error()));
  auto serializer = SegmentSerializer::for_segment(merged_segment, true);
  if (!serializer) return std::unexpected(std::move(serializer.error()));
  // The writer gets the killed flag along with the serializer. It returns the number of documents
  // written, which becomes the merged meta's max_doc.
  auto num_docs = std::move(*merger).write(std::move(*serializer), &inner.killed);
  if (!num_docs) return std::unexpected(std::move(num_docs.error()));
  SegmentMeta meta = merged_segment.meta().with_max_doc(*num_docs);
  return std::optional<SegmentEntry>(SegmentEntry(std::move(meta), std::move(cursor), std::nullopt));
}

// Runs end_merge_task on the updater thread and blocks this merge thread until it ends. On success
// it returns the merged meta, or none for an empty merge.
Result<std::optional<SegmentMeta>> Tasks::end_merge(const MergeOperation& operation,
                                                    std::optional<SegmentEntry> merged) const {
  std::optional<SegmentMeta> merged_meta;
  if (merged) merged_meta = merged->meta();
  auto future = schedule<void>([operation, merged = std::move(merged)](const Tasks& tasks) mutable -> Result<void> {
    return tasks.end_merge_task(operation, std::move(merged));
  });
  auto done = std::move(future).wait();
  if (!done) return std::unexpected(std::move(done.error()));
  return merged_meta;
}

}  // namespace

namespace {

Result<void> Tasks::end_merge_task(const MergeOperation& operation, std::optional<SegmentEntry> merged) const {
  log_at(log::Level::Info,
         "End merge " + (merged ? "Some(" + merged->meta().debug_string() + ")" : std::string("None")));
  // A killed updater writes no "meta.json" any more: a merged segment taken
  // in now would only keep its files from the merge's clean-up.
  if (inner_->killed.load(std::memory_order_seq_cst)) {
    return std::unexpected(SarvikError::system_error(std::string(kKilledText)));
  }
  // The last saved meta is held for the whole task, so its opstamp and payload stay fixed while
  // they are used.
  std::shared_ptr<const IndexMeta> kept = load_meta();
  if (merged) {
    // Deletes committed while the merge ran must reach the merged segment.
    DeleteCursor& cursor = merged->delete_cursor();
    const DeleteOperation* pending = cursor.load_block_if_required() ? cursor.get() : nullptr;
    // A failure while advancing cancels the merge before the registers change, so the inputs stay
    // registered.
    if (pending != nullptr && pending->opstamp < kept->opstamp) {
      auto advanced = advance_deletes(inner_->index.segment_for_meta(merged->meta()), *merged, kept->opstamp);
      if (!advanced) {
        log_at(log::Level::Error, "Merge of " + ids_debug(operation.segment_ids()) +
                                      " was cancelled (advancing deletes failed): " + advanced.error().debug_string());
        return std::unexpected(std::move(advanced.error()));
      }
    }
  }
  // An error here, such as inputs that can no longer be found, leaves the merged segment
  // unregistered, and the merge thread then removes its files.
  auto status = inner_->segment_manager.end_merge(operation.segment_ids(), std::move(merged));
  if (!status) return std::unexpected(std::move(status.error()));
  // Uncommitted merges change only the registers, and the next commit writes them out.
  if (*status == SegmentsStatus::Committed) {
    // "meta.json" lists the merged segment in place of its parts, under the
    // opstamp and payload of the last commit.
    std::vector<SegmentMeta> metas = inner_->segment_manager.committed_segment_metas();
    if (auto saved = save_metas(kept->opstamp, kept->payload, std::move(metas)); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  consider_merge_options();
  kept.reset();
  garbage_collect_files();
  return {};
}

}  // namespace

// Loads the searchable segments as committed and creates the one-thread updater pool that orders
// tasks, plus the four-thread merge pool. The meta on disk becomes the active meta. Any failure
// returns an error and no updater.
Result<SegmentUpdater> SegmentUpdater::create(Index index, Stamper stamper, const DeleteCursor& delete_cursor) {
  auto segments = index.searchable_segment_metas();
  if (!segments) return std::unexpected(std::move(segments.error()));
  SegmentManager manager = SegmentManager::from_segments(*segments, delete_cursor);
  auto inner = std::make_shared<Inner>(index, std::move(stamper), std::move(manager));
  auto updater_pool =
      indexer_detail::ThreadPool::create(1, [](std::size_t) { return std::string("segment_updater"); });
  if (!updater_pool) return std::unexpected(SarvikError::system_error("Failed to spawn segment updater thread"));
  inner->updater_pool = std::move(*updater_pool);
  auto merge_pool = indexer_detail::ThreadPool::create(
      kNumMergeThreads, [](std::size_t i) { return "merge_thread_" + std::to_string(i); });
  if (!merge_pool) return std::unexpected(SarvikError::system_error("Failed to spawn segment merging thread"));
  inner->merge_pool = std::move(*merge_pool);
  auto metas = index.load_metas();
  if (!metas) return std::unexpected(std::move(metas.error()));
  inner->active_meta = std::make_shared<const IndexMeta>(std::move(*metas));
  return SegmentUpdater(std::move(inner));
}

// Only sets the flag. Tasks already queued still run and check the flag themselves where they do.
void SegmentUpdater::kill() const { inner_->killed.store(true, std::memory_order_seq_cst); }

bool SegmentUpdater::is_alive() const { return !inner_->killed.load(std::memory_order_acquire); }

FutureResult<void> SegmentUpdater::schedule_add_segment(SegmentEntry entry) const {
  return Tasks(inner_).schedule<void>(
      [entry = std::move(entry)](const Tasks& tasks) mutable { return tasks.add_segment_task(std::move(entry)); });
}

FutureResult<Opstamp> SegmentUpdater::schedule_commit(Opstamp opstamp, std::optional<std::string> payload) const {
  return Tasks(inner_).schedule<Opstamp>([opstamp, payload = std::move(payload)](const Tasks& tasks) mutable {
    return tasks.commit_task(opstamp, std::move(payload));
  });
}

std::shared_ptr<const IndexMeta> SegmentUpdater::load_meta() const { return Tasks(inner_).load_meta(); }

std::shared_ptr<const MergePolicy> SegmentUpdater::get_merge_policy() const {
  std::shared_lock lock(inner_->merge_policy_lock);
  return inner_->merge_policy;
}

void SegmentUpdater::set_merge_policy(std::shared_ptr<const MergePolicy> policy) const {
  std::unique_lock lock(inner_->merge_policy_lock);
  inner_->merge_policy = std::move(policy);
}

std::set<std::filesystem::path> SegmentUpdater::list_files() const { return list_files_of(*inner_); }

// Blocks until no merge is queued or running. Merges started while waiting are waited for too.
void SegmentUpdater::wait_merging_threads() const {
  std::unique_lock lock(inner_->merges_mutex);
  inner_->merges_done.wait(lock, [&] { return inner_->merges_running == 0; });
}

std::size_t SegmentUpdater::merges_started() const { return inner_->merges_started.load(std::memory_order_relaxed); }

}  // namespace sarvik
