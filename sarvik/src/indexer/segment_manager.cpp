/*
 * Holds segment entries in two registers, committed and uncommitted, behind one shared lock. New
 * segments go to the uncommitted register. commit empties both registers and fills the committed
 * one from a given list. A merge takes copies of entries that all lie in one register, and later
 * swaps them for the merged entry in that same register. Every reader returns copies, so later
 * calls do not change a result already returned.
 */
#include "sarvik/indexer/segment_manager.hpp"

#include "sarvik/core/log.hpp"

namespace sarvik {

namespace {
constexpr std::string_view kSegmentManagerLog = "sarvik::indexer::segment_manager";
}  // namespace

// Every segment loaded at start counts as committed.
SegmentManager SegmentManager::from_segments(std::span<const SegmentMeta> metas, const DeleteCursor& cursor) {
  SegmentManager manager;
  manager.registers_.committed = SegmentRegister(metas, cursor);
  return manager;
}

std::vector<SegmentEntry> SegmentManager::segment_entries() const {
  std::shared_lock read(*lock_);
  // Uncommitted entries come first, then committed ones.
  std::vector<SegmentEntry> entries = registers_.uncommitted.segment_entries();
  for (auto& entry : registers_.committed.segment_entries()) entries.push_back(std::move(entry));
  return entries;
}

std::pair<std::vector<SegmentMeta>, std::vector<SegmentMeta>> SegmentManager::get_mergeable_segments(
    const SegmentIdSet& in_merge) const {
  std::shared_lock read(*lock_);
  auto mergeable = [&](const SegmentRegister& reg) {
    std::vector<SegmentMeta> metas;
    for (auto& meta : reg.segment_metas()) {
      // Segments in a running merge are left out. The pair holds committed segments first and
      // uncommitted second.
      if (!in_merge.contains(meta.id())) metas.push_back(std::move(meta));
    }
    return metas;
  };
  return {mergeable(registers_.committed), mergeable(registers_.uncommitted)};
}

std::vector<SegmentMeta> SegmentManager::committed_segment_metas() {
  {
    std::unique_lock write(*lock_);
    // Empty committed segments are dropped under the write lock. The list is then read under a
    // separate shared lock.
    registers_.committed.remove_empty_segments();
  }
  std::shared_lock read(*lock_);
  return registers_.committed.segment_metas();
}

void SegmentManager::commit(std::vector<SegmentEntry> entries) {
  std::unique_lock write(*lock_);
  // The given entries become the whole committed set. Anything uncommitted that is not in the list
  // is forgotten.
  registers_.uncommitted.clear();
  registers_.committed.clear();
  for (auto& entry : entries) registers_.committed.add_segment_entry(std::move(entry));
}

void SegmentManager::add_segment(SegmentEntry entry) {
  std::unique_lock write(*lock_);
  registers_.uncommitted.add_segment_entry(std::move(entry));
}

Result<std::vector<SegmentEntry>> SegmentManager::start_merge(std::span<const SegmentId> ids) const {
  std::shared_lock read(*lock_);
  std::vector<SegmentEntry> entries;
  if (ids.empty()) return entries;
  const SegmentRegister* source = nullptr;
  // All ids must sit in one register, with the uncommitted register checked first. A mix of both
  // is refused. The entries returned are copies, so the registers keep theirs until end_merge.
  if (registers_.uncommitted.contains_all(ids)) {
    source = &registers_.uncommitted;
  } else if (registers_.committed.contains_all(ids)) {
    source = &registers_.committed;
  } else {
    return std::unexpected(
        SarvikError::invalid_argument("Merge operation sent for segments that are not all uncommitted or committed."));
  }
  entries.reserve(ids.size());
  for (const auto& id : ids) entries.push_back(*source->get(id));
  return entries;
}

Result<SegmentsStatus> SegmentManager::end_merge(std::span<const SegmentId> ids, std::optional<SegmentEntry> merged) {
  std::unique_lock write(*lock_);
  SegmentRegister* target = nullptr;
  SegmentsStatus status = SegmentsStatus::Uncommitted;
  // Uses the same register search as start_merge. The register may differ from the one the merge
  // started in: a merge started on uncommitted segments that a commit then moved will find them
  // all in committed and report Committed.
  if (registers_.uncommitted.contains_all(ids)) {
    target = &registers_.uncommitted;
  } else if (registers_.committed.contains_all(ids)) {
    target = &registers_.committed;
    status = SegmentsStatus::Committed;
  } else {
    const auto committed = registers_.committed.segment_ids();
    const auto uncommitted = registers_.uncommitted.segment_ids();
    log::emit(log::Level::Warn, kSegmentManagerLog,
              "segment_ids: " + segment_ids_debug(ids) + ", committed_ids: " + segment_ids_debug(committed) +
                  ", uncommitted_ids " + segment_ids_debug(uncommitted));
    log::emit(log::Level::Warn, kSegmentManagerLog, "couldn't find segment in SegmentManager");
    return std::unexpected(SarvikError::invalid_argument(
        "The segments that were merged could not be found in the SegmentManager. This is not necessarily a bug, and "
        "can happen after a rollback for instance."));
  }
  for (const auto& id : ids) target->remove_segment(id);
  // With no merged entry, the inputs are only removed.
  if (merged) target->add_segment_entry(std::move(*merged));
  return status;
}

}  // namespace sarvik
