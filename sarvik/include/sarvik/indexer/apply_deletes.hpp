#pragma once
// Applying queued deletes to segments: in memory to a segment an indexing
// worker has just finished (each document's own opstamp honoured), and up to
// a target opstamp to a segment entry, writing a new ".del" file when more
// documents are deleted. Also the error of a failed indexing worker.
//
// ".del" body (the managed directory appends its footer): the alive bit set,
// a set bit meaning the document is alive.
// | offset | width  | content                                       |
// |--------|--------|-----------------------------------------------|
// | 0      | 4      | max_value (= max_doc), u32 little-endian      |
// | 4      | 8 each | ceil(max_value / 64) words, u64 little-endian |

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sarvik/common/bitset.hpp"
#include "sarvik/core/doc_address.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/core/opstamp.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/index/segment_reader.hpp"
#include "sarvik/indexer/delete_queue.hpp"
#include "sarvik/indexer/segment_entry.hpp"

namespace sarvik {

/// Clears in `alive` every document of the cursor's operations up to `target`
/// (included) that the operation matches, skipping, when `doc_opstamps` is
/// given, documents whose opstamp is not lower than the operation's. Stops at
/// the end of the queue or at an operation past `target`, which stays
/// current. Answers whether a bit may have been cleared. An operation that
/// fails leaves the cursor on it; one without a target is `InternalError`.
/// Matches at or past `alive`'s size are ignored.
[[nodiscard]] Result<bool> compute_deleted_bitset(common::BitSet& alive, const SegmentReader& reader,
                                                  DeleteCursor& cursor,
                                                  std::optional<std::span<const Opstamp>> doc_opstamps,
                                                  Opstamp target);

/// Brings `entry` up to `target_opstamp`: when the deletes found delete more
/// documents than its meta counts, writes the ".del" file named by the target
/// and gives the entry a meta with the new count and opstamp. Nothing is
/// opened when the entry is already at the target or has neither an alive
/// set nor a pending operation. Errors: those of `SegmentReader::open` and of
/// the delete queries, `OpenWriteError` when the file cannot be created,
/// `IoError` when it cannot be written; the entry's meta is then unchanged.
[[nodiscard]] Result<void> advance_deletes(Segment segment, SegmentEntry& entry, Opstamp target_opstamp);

/// The alive set of a segment just written, whose documents carry
/// `doc_opstamps` (in `DocId` order, not empty), after the queued deletes up
/// to its last document; none when no delete changed it or none is queued
/// (then the segment is not opened).
[[nodiscard]] Result<std::optional<common::BitSet>> apply_deletes(const Segment& segment, DeleteCursor& cursor,
                                                                  std::span<const Opstamp> doc_opstamps);

/// `ErrorInThread`: `context` followed by ". A worker thread encountered an
/// error (io::Error most likely) or panicked.".
[[nodiscard]] SarvikError error_in_index_worker_thread(std::string_view context);

}  // namespace sarvik
