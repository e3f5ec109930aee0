/*
 * Applies queued delete operations to one segment as a bitset of alive documents.
 * compute_deleted_bitset walks a DeleteCursor up to a target opstamp and clears the docs each
 * operation matches. advance_deletes uses it for a committed segment and writes a new delete file
 * only when more docs died than before. apply_deletes uses it for a segment being written, where a
 * doc can only be deleted by an operation stamped later than the doc.
 */
#include "sarvik/indexer/apply_deletes.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "sarvik/common/panic.hpp"

namespace sarvik {

Result<bool> compute_deleted_bitset(common::BitSet& alive, const SegmentReader& reader, DeleteCursor& cursor,
                                    std::optional<std::span<const Opstamp>> doc_opstamps, Opstamp target) {
  bool might_have_changed = false;
  // Stops at the first operation stamped after target and leaves the cursor on it for a later
  // call. The cursor also stays on any operation that fails, because advance runs only after
  // success.
  while (const DeleteOperation* operation = cursor.get()) {
    if (operation->opstamp > target) break;
    if (!operation->target) return std::unexpected(SarvikError::internal_error("a delete operation has no target"));
    const Opstamp delete_opstamp = operation->opstamp;
    auto ran = operation->target->for_each_doc(reader, [&](std::span<const DocId> docs) {
      for (const DocId doc : docs) {
        if (doc >= alive.max_value()) continue;  // only damaged postings name such a document
        // With per-doc opstamps, a delete only hits docs added before it. A doc stamped 5 dies
        // from a delete stamped 7, while docs stamped 7 or 9 stay. Docs with no stamp are skipped.
        if (doc_opstamps && (doc >= doc_opstamps->size() || (*doc_opstamps)[doc] >= delete_opstamp)) continue;
        alive.remove(doc);
        // True after any remove, even of an already dead doc, so callers read it as "might", not
        // "did".
        might_have_changed = true;
      }
    });
    if (!ran) return std::unexpected(std::move(ran.error()));
    cursor.advance();
  }
  return might_have_changed;
}

Result<void> advance_deletes(Segment segment, SegmentEntry& entry, Opstamp target_opstamp) {
  // Nothing to do if the meta is already at the target, or if there is neither an alive set nor a
  // pending operation.
  if (entry.meta().delete_opstamp() == target_opstamp) return {};
  if (!entry.alive_bitset() && entry.delete_cursor().get() == nullptr) return {};

  auto reader = SegmentReader::open(segment);
  if (!reader) return std::unexpected(std::move(reader.error()));
  common::BitSet alive = entry.alive_bitset() ? *entry.alive_bitset()
                                              : common::BitSet::with_max_value_and_full(reader->max_doc());
  const std::uint32_t previously_deleted = segment.meta().num_deleted_docs();
  if (auto computed = compute_deleted_bitset(alive, *reader, entry.delete_cursor(), std::nullopt, target_opstamp);
      !computed) {
    return std::unexpected(std::move(computed.error()));
  }
  // Merges in the docs already deleted on disk, so the count below covers old and new deletes
  // together.
  if (reader->alive_bitset()) alive.intersect_update(reader->alive_bitset()->bitset());
  // Taking len() as the alive count: max_doc 100 with 90 alive gives 10 deleted.
  const auto num_deleted = static_cast<std::uint32_t>(reader->max_doc() - alive.len());

  // Continuing the example, if 7 were deleted before, a new file named with target_opstamp is
  // written and the entry takes the new meta. If the count did not grow, no file is written and
  // the entry keeps the segment's current meta.
  if (num_deleted > previously_deleted) {
    Segment updated = segment.with_meta(segment.meta().with_delete_meta(num_deleted, target_opstamp));
    auto file = updated.open_write(SegmentFileKind::DeleteBitSetFile);
    if (!file) return std::unexpected(SarvikError::open_write_error(std::move(file.error())));
    if (auto written = alive.serialize(*file); !written) return std::unexpected(SarvikError::io_error(written.error()));
    if (auto done = common::terminate(std::move(*file)); !done) {
      return std::unexpected(SarvikError::io_error(done.error()));
    }
    entry.set_meta(updated.meta());
    return {};
  }
  entry.set_meta(segment.meta());
  return {};
}

Result<std::optional<common::BitSet>> apply_deletes(const Segment& segment, DeleteCursor& cursor,
                                                    std::span<const Opstamp> doc_opstamps) {
  if (cursor.get() == nullptr) return std::nullopt;
  common::check(!doc_opstamps.empty(), "Empty DocOpstamp is forbidden");
  // Every operation up to the newest doc's opstamp is examined. The per-doc check above then
  // decides which docs each one may remove.
  const Opstamp target = std::ranges::max(doc_opstamps);
  auto reader = SegmentReader::open(segment);
  if (!reader) return std::unexpected(std::move(reader.error()));
  common::BitSet alive = common::BitSet::with_max_value_and_full(segment.meta().max_doc());
  auto changed = compute_deleted_bitset(alive, *reader, cursor, doc_opstamps, target);
  if (!changed) return std::unexpected(std::move(changed.error()));
  // nullopt means no operation matched a doc, as well as an empty queue above; either way no
  // bitset is needed.
  if (!*changed) return std::nullopt;
  return alive;
}

SarvikError error_in_index_worker_thread(std::string_view context) {
  return SarvikError::error_in_thread(std::string(context) +
                                      ". A worker thread encountered an error (io::Error most likely) or panicked.");
}

}  // namespace sarvik
