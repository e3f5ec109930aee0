#pragma once
// `MergeOperation`: a merge under way (the segments it merges and its target
// opstamp), counted as under way while any holder keeps a copy;
// `MergeOperationInventory` lists the segments of every such merge.

#include <memory>
#include <vector>

#include "sarvik/core/inventory.hpp"
#include "sarvik/core/opstamp.hpp"
#include "sarvik/index/segment_id.hpp"
#include "sarvik/indexer/segment_manager.hpp"

namespace sarvik {

/// What a merge operation records.
struct InnerMergeOperation {
  Opstamp target_opstamp = 0;
  std::vector<SegmentId> segment_ids;
};

/// The merges under way; copies share one inventory.
class MergeOperationInventory {
 public:
  /// The ids of every segment in a merge still held.
  [[nodiscard]] SegmentIdSet segment_in_merge() const;

 private:
  friend class MergeOperation;
  Inventory<InnerMergeOperation> inventory_;
};

/// A shared handle on one merge under way; copies share it.
class MergeOperation {
 public:
  /// Registers a merge of `segment_ids` (never empty) in `inventory`.
  MergeOperation(const MergeOperationInventory& inventory, Opstamp target_opstamp,
                 std::vector<SegmentId> segment_ids);

  [[nodiscard]] Opstamp target_opstamp() const { return inner_->target_opstamp; }
  [[nodiscard]] const std::vector<SegmentId>& segment_ids() const { return inner_->segment_ids; }

 private:
  std::shared_ptr<const InnerMergeOperation> inner_;
};

}  // namespace sarvik
