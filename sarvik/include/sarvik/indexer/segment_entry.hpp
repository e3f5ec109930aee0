#pragma once
// `SegmentEntry`: what the segment updater holds of one segment: its meta,
// its position in the delete queue and the deletes found in memory but not
// yet written to a ".del" file.

#include <optional>

#include "sarvik/common/bitset.hpp"
#include "sarvik/index/segment_meta.hpp"
#include "sarvik/indexer/delete_queue.hpp"

namespace sarvik {

/// A copy shares the meta, copies the cursor (an independent position) and
/// copies the alive bit set.
class SegmentEntry {
 public:
  SegmentEntry(SegmentMeta meta, DeleteCursor delete_cursor, std::optional<common::BitSet> alive_bitset)
      : meta_(std::move(meta)), delete_cursor_(std::move(delete_cursor)), alive_bitset_(std::move(alive_bitset)) {}

  [[nodiscard]] const SegmentMeta& meta() const { return meta_; }
  [[nodiscard]] const SegmentId& segment_id() const { return meta_.id(); }
  void set_meta(SegmentMeta meta) { meta_ = std::move(meta); }
  /// The first delete operation not yet applied to the segment.
  [[nodiscard]] DeleteCursor& delete_cursor() { return delete_cursor_; }
  /// The documents not deleted, when deletes were found in memory.
  [[nodiscard]] const std::optional<common::BitSet>& alive_bitset() const { return alive_bitset_; }

 private:
  SegmentMeta meta_;
  DeleteCursor delete_cursor_;
  std::optional<common::BitSet> alive_bitset_;
};

}  // namespace sarvik
