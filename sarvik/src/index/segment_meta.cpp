/*
 * Segment metadata is an immutable InnerSegmentMeta registered with an inventory, which lists
 * every tracked meta. Changes never edit a meta in place: with_max_doc and with_delete_meta each
 * track a new one. The one mutable part is a shared atomic flag that says whether the temporary
 * doc store file belongs to the segment. relative_path names every file from the segment id, and
 * list_files builds on relative_path.
 */
#include "sarvik/index/segment_meta.hpp"

#include "sarvik/common/panic.hpp"

namespace sarvik {

std::string InnerSegmentMeta::debug_string() const {
  std::string deletes_text = "None";
  if (deletes) {
    deletes_text = "Some(DeleteMeta { num_deleted_docs: " + std::to_string(deletes->num_deleted_docs) +
                   ", opstamp: " + std::to_string(deletes->opstamp) + " })";
  }
  // A meta with no flag prints as false, the same as a cleared flag.
  const bool temp = include_temp_doc_store && include_temp_doc_store->load(std::memory_order_relaxed);
  return "InnerSegmentMeta { segment_id: " + segment_id.debug_string() + ", max_doc: " + std::to_string(max_doc) +
         ", deletes: " + deletes_text + ", include_temp_doc_store: " + (temp ? "true" : "false") + " }";
}

std::shared_ptr<std::atomic<bool>> default_temp_store() { return std::make_shared<std::atomic<bool>>(false); }

SegmentMeta SegmentMetaInventory::track(InnerSegmentMeta meta) const {
  // Fills in a false flag when none is given, so list_files and untrack_temp_docstore can always
  // dereference it on a tracked meta.
  if (!meta.include_temp_doc_store) meta.include_temp_doc_store = default_temp_store();
  return SegmentMeta(inventory_.track(std::move(meta)), *this);
}

std::vector<SegmentMeta> SegmentMetaInventory::all() const {
  std::vector<SegmentMeta> metas;
  for (auto& tracked : inventory_.list()) metas.push_back(SegmentMeta(std::move(tracked), *this));
  return metas;
}

std::uint32_t SegmentMeta::num_deleted_docs() const {
  return tracked_->deletes ? tracked_->deletes->num_deleted_docs : 0;
}

std::optional<Opstamp> SegmentMeta::delete_opstamp() const {
  if (!tracked_->deletes) return std::nullopt;
  return tracked_->deletes->opstamp;
}

// Names are the 32-digit id plus a suffix, such as "<id>.idx". The delete file also carries the
// delete opstamp, so opstamp 42 gives "<id>.42.del" and a meta without deletes gives "<id>.0.del".
std::filesystem::path SegmentMeta::relative_path(SegmentFileKind kind) const {
  std::string name = id().uuid_string();
  switch (kind) {
    case SegmentFileKind::PostingsFile: name += ".idx"; break;
    case SegmentFileKind::PositionsFile: name += ".pos"; break;
    case SegmentFileKind::FastFieldsFile: name += ".fast"; break;
    case SegmentFileKind::FieldNormsFile: name += ".fieldnorm"; break;
    case SegmentFileKind::TermDictionaryFile: name += ".term"; break;
    case SegmentFileKind::DocStoreFile: name += ".store"; break;
    case SegmentFileKind::TempDocStoreFile: name += ".store.temp"; break;
    case SegmentFileKind::DeleteBitSetFile:
      name.push_back('.');
      name += std::to_string(delete_opstamp().value_or(0));
      name += ".del";
      break;
  }
  return name;
}

std::set<std::filesystem::path> SegmentMeta::list_files() const {
  const bool temp = tracked_->include_temp_doc_store->load(std::memory_order_relaxed);
  std::set<std::filesystem::path> files;
  for (const SegmentFileKind kind : kAllSegmentFileKinds) {
    // The temporary doc store is listed only while the flag is set. Every other kind in
    // kAllSegmentFileKinds is always listed.
    if (kind == SegmentFileKind::TempDocStoreFile && !temp) continue;
    files.insert(relative_path(kind));
  }
  return files;
}

SegmentMeta SegmentMeta::with_max_doc(std::uint32_t max_doc) const {
  // Only a meta with max_doc 0 and no deletes may take a max_doc. Anything else fails the check.
  common::check(tracked_->max_doc == 0, "self.max_doc() == 0");
  common::check(!tracked_->deletes.has_value(), "self.tracked.deletes.is_none()");
  return inventory_.track(InnerSegmentMeta{
      .segment_id = id(),
      .max_doc = max_doc,
      .deletes = std::nullopt,
      .include_temp_doc_store = std::make_shared<std::atomic<bool>>(true),
  });
}

SegmentMeta SegmentMeta::with_delete_meta(std::uint32_t num_deleted_docs, Opstamp opstamp) const {
  // A count equal to max_doc is allowed; only a larger one panics.
  if (num_deleted_docs > max_doc()) common::panic("There cannot be more deleted docs than there are docs.");
  return inventory_.track(InnerSegmentMeta{
      .segment_id = id(),
      .max_doc = max_doc(),
      .deletes = DeleteMeta{.num_deleted_docs = num_deleted_docs, .opstamp = opstamp},
      .include_temp_doc_store = std::make_shared<std::atomic<bool>>(true),
  });
}

void SegmentMeta::untrack_temp_docstore() const {
  // The flag lives behind a shared pointer, so every holder of this tracked meta sees it cleared
  // and drops the temp store from list_files.
  tracked_->include_temp_doc_store->store(false, std::memory_order_relaxed);
}

}  // namespace sarvik
