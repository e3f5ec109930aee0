#pragma once
// `SegmentManager`: the segment updater's record of which segments exist,
// in two registers (uncommitted: written since the last commit; committed:
// listed in the last "meta.json"), under one reader-writer lock so that a
// commit and the end of a merge are atomic with respect to each other.

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sarvik/core/error.hpp"
#include "sarvik/indexer/segment_register.hpp"

namespace sarvik {

/// The two registers.
struct SegmentRegisters {
  SegmentRegister uncommitted;
  SegmentRegister committed;
};

/// Which register the segments of a finished merge were in.
enum class SegmentsStatus { Uncommitted, Committed };

/// A set of segment ids.
using SegmentIdSet = std::unordered_set<SegmentId, SegmentIdHash>;

class SegmentManager {
 public:
  /// No uncommitted segment; `metas` committed, each with a copy of `cursor`.
  static SegmentManager from_segments(std::span<const SegmentMeta> metas, const DeleteCursor& cursor);

  /// Copies of every entry: the uncommitted ones, then the committed ones.
  [[nodiscard]] std::vector<SegmentEntry> segment_entries() const;
  /// (committed metas, uncommitted metas) whose ids are not in `in_merge`.
  [[nodiscard]] std::pair<std::vector<SegmentMeta>, std::vector<SegmentMeta>> get_mergeable_segments(
      const SegmentIdSet& in_merge) const;
  /// Drops the committed segments without a live document, then gives the
  /// metas of the committed register, in no particular order.
  [[nodiscard]] std::vector<SegmentMeta> committed_segment_metas();

  /// Empties both registers and makes `entries` the committed register.
  void commit(std::vector<SegmentEntry> entries);
  /// A new uncommitted segment, replacing an entry of the same id.
  void add_segment(SegmentEntry entry);
  /// Copies of the entries of `ids`, in their order, when all are in the
  /// uncommitted register, else when all are in the committed one; else
  /// `InvalidArgument`. No ids: none.
  [[nodiscard]] Result<std::vector<SegmentEntry>> start_merge(std::span<const SegmentId> ids) const;
  /// Removes the merged segments from the register that holds them all
  /// (uncommitted first) and adds `merged` (if any) there. When neither
  /// holds them all: two warnings, `InvalidArgument`, no change.
  [[nodiscard]] Result<SegmentsStatus> end_merge(std::span<const SegmentId> ids,
                                                 std::optional<SegmentEntry> merged);

  /// Exclusive access to the registers while the guard lives.
  class WriteGuard {
   public:
    [[nodiscard]] SegmentRegisters& registers() { return registers_; }

   private:
    friend class SegmentManager;
    WriteGuard(std::shared_mutex& lock, SegmentRegisters& registers) : lock_(lock), registers_(registers) {}
    std::unique_lock<std::shared_mutex> lock_;
    SegmentRegisters& registers_;
  };
  [[nodiscard]] WriteGuard write() { return WriteGuard(*lock_, registers_); }

 private:
  SegmentManager() : lock_(std::make_unique<std::shared_mutex>()) {}

  std::unique_ptr<std::shared_mutex> lock_;
  SegmentRegisters registers_;
};

}  // namespace sarvik
