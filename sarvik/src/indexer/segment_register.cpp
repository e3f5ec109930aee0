/*
 * Keeps segment entries keyed by segment id, at most one per id. The listing methods each return
 * copies of all entries, metas or ids.
 */
#include "sarvik/indexer/segment_register.hpp"

#include <algorithm>

namespace sarvik {

SegmentRegister::SegmentRegister(std::span<const SegmentMeta> metas, const DeleteCursor& cursor) {
  // All entries built here start from the same delete cursor.
  for (const auto& meta : metas) add_segment_entry(SegmentEntry(meta, cursor, std::nullopt));
}

std::optional<SegmentEntry> SegmentRegister::get(const SegmentId& id) const {
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

bool SegmentRegister::contains_all(std::span<const SegmentId> ids) const {
  // Returns true for an empty id list.
  return std::ranges::all_of(ids, [&](const SegmentId& id) { return entries_.contains(id); });
}

void SegmentRegister::add_segment_entry(SegmentEntry entry) {
  const SegmentId id = entry.segment_id();
  // An entry whose id is already present replaces the old one.
  entries_.insert_or_assign(id, std::move(entry));
}

void SegmentRegister::remove_empty_segments() {
  // Drops entries whose meta counts no live documents.
  std::erase_if(entries_, [](const auto& item) { return item.second.meta().num_docs() == 0; });
}

std::vector<SegmentEntry> SegmentRegister::segment_entries() const {
  std::vector<SegmentEntry> entries;
  entries.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) entries.push_back(entry);
  return entries;
}

std::vector<SegmentMeta> SegmentRegister::segment_metas() const {
  std::vector<SegmentMeta> metas;
  metas.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) metas.push_back(entry.meta());
  return metas;
}

std::vector<SegmentId> SegmentRegister::segment_ids() const {
  std::vector<SegmentId> ids;
  ids.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) ids.push_back(id);
  return ids;
}

}  // namespace sarvik
