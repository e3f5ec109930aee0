#pragma once
// `SegmentUpdater`: owns the segments of an index once they are written. One
// thread ("segment_updater") runs every change of the segment registers and
// every write of "meta.json" (adding a finished segment, committing, ending a
// merge) one at a time in submission order; merges chosen by the merge policy
// run on four "merge_thread_" threads and hand their result back to it. A
// merge that fails, gives up (the updater killed) or whose result is not
// taken in removes the files it wrote before its thread is done with it.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "sarvik/core/error.hpp"
#include "sarvik/core/future_result.hpp"
#include "sarvik/core/opstamp.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/index/index_meta.hpp"
#include "sarvik/indexer/delete_queue.hpp"
#include "sarvik/indexer/merge_operation.hpp"
#include "sarvik/indexer/merge_policy.hpp"
#include "sarvik/indexer/segment_entry.hpp"
#include "sarvik/indexer/stamper.hpp"

namespace sarvik {

namespace segment_updater_detail {
struct Inner;
}  // namespace segment_updater_detail

/// A shared handle; copies (held by the writer, its workers and every task)
/// share one updater. Safe from any thread.
class SegmentUpdater {
 public:
  /// The committed segments of "meta.json" with `delete_cursor`, the
  /// "segment_updater" thread and the four merge threads, the default log
  /// merge policy. A thread that cannot be started is `SystemError` "Failed
  /// to spawn segment updater thread" (resp. "... segment merging thread").
  [[nodiscard]] static Result<SegmentUpdater> create(Index index, Stamper stamper, const DeleteCursor& delete_cursor);

  /// Final: no task is accepted and no "meta.json" written from now on.
  void kill() const;
  [[nodiscard]] bool is_alive() const;

  /// Adds a finished segment to the uncommitted ones, then considers merges.
  [[nodiscard]] FutureResult<void> schedule_add_segment(SegmentEntry entry) const;
  /// Applies deletes up to `opstamp` to every segment, writes "meta.json"
  /// listing them all, makes them the committed ones (only once the file is
  /// written), collects garbage and considers merges. Answers `opstamp`.
  [[nodiscard]] FutureResult<Opstamp> schedule_commit(Opstamp opstamp, std::optional<std::string> payload) const;

  /// The meta last written (or read at creation).
  [[nodiscard]] std::shared_ptr<const IndexMeta> load_meta() const;
  [[nodiscard]] std::shared_ptr<const MergePolicy> get_merge_policy() const;
  /// Replaces the merge policy used from the next merge decision on.
  void set_merge_policy(std::shared_ptr<const MergePolicy> policy) const;
  /// Every file a held segment meta names, and "meta.json".
  [[nodiscard]] std::set<std::filesystem::path> list_files() const;
  /// Blocks until no merge is under way and none is queued.
  void wait_merging_threads() const;
  /// Merges started so far (for diagnostics and benchmarks).
  [[nodiscard]] std::size_t merges_started() const;

 private:
  explicit SegmentUpdater(std::shared_ptr<segment_updater_detail::Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<segment_updater_detail::Inner> inner_;
};

}  // namespace sarvik
