/*
 * Records which segments merges are working on. Each MergeOperation registers its target opstamp
 * and its non-empty id list with the inventory. segment_in_merge returns the union of the ids of
 * every operation the inventory lists.
 */
#include "sarvik/indexer/merge_operation.hpp"

#include "sarvik/common/panic.hpp"

namespace sarvik {

SegmentIdSet MergeOperationInventory::segment_in_merge() const {
  SegmentIdSet ids;
  for (const auto& operation : inventory_.list()) ids.insert(operation->segment_ids.begin(), operation->segment_ids.end());
  return ids;
}

MergeOperation::MergeOperation(const MergeOperationInventory& inventory, Opstamp target_opstamp,
                               std::vector<SegmentId> segment_ids) {
  common::check(!segment_ids.empty(), "!segment_ids.is_empty()");
  inner_ = inventory.inventory_.track(
      InnerMergeOperation{.target_opstamp = target_opstamp, .segment_ids = std::move(segment_ids)});
}

}  // namespace sarvik
