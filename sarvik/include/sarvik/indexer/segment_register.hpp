#pragma once
// `SegmentRegister`: a set of segment entries keyed by segment id. Its
// iteration order is unspecified (the hash is keyed per process).

#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "sarvik/indexer/segment_entry.hpp"

namespace sarvik {

class SegmentRegister {
 public:
  SegmentRegister() = default;
  /// An entry per meta, each with a copy of `cursor` and no alive bit set; a
  /// later meta with an id seen before replaces the earlier one.
  SegmentRegister(std::span<const SegmentMeta> metas, const DeleteCursor& cursor);

  /// A copy of the entry of `id`, if any.
  [[nodiscard]] std::optional<SegmentEntry> get(const SegmentId& id) const;
  [[nodiscard]] bool contains(const SegmentId& id) const { return entries_.contains(id); }
  /// True when every id is held (also for no ids).
  [[nodiscard]] bool contains_all(std::span<const SegmentId> ids) const;

  /// Inserts `entry`, replacing an entry of the same id.
  void add_segment_entry(SegmentEntry entry);
  void remove_segment(const SegmentId& id) { entries_.erase(id); }
  void clear() { entries_.clear(); }
  /// Drops every entry whose segment has no live document.
  void remove_empty_segments();

  [[nodiscard]] std::vector<SegmentEntry> segment_entries() const;
  [[nodiscard]] std::vector<SegmentMeta> segment_metas() const;
  [[nodiscard]] std::vector<SegmentId> segment_ids() const;
  [[nodiscard]] std::size_t len() const { return entries_.size(); }

 private:
  std::unordered_map<SegmentId, SegmentEntry, SegmentIdHash> entries_;
};

}  // namespace sarvik
