#pragma once
// The merged column index of one column: its cardinality under the row
// order and the re-iterable rows or start offsets the index serializer walks.

#include <memory>
#include <vector>

#include "merge_inputs.hpp"
#include "sarvik/columnar/column_index/column_index.hpp"

namespace sarvik::columnar::merge {

/// The cardinality an index is merged with: Empty counts as Optional when it
/// covers rows, as Full otherwise.
[[nodiscard]] ColumnCardinality merge_cardinality(const ColumnIndex& index);

/// The merged index of one column; holds the inputs' indexes while the
/// column is written.
class MergedColumnIndex {
 public:
  /// `indexes`: one per input (Empty for an input without the column).
  MergedColumnIndex(std::vector<ColumnIndex> indexes, const MergeInputs& inputs);
  MergedColumnIndex(const MergedColumnIndex&) = delete;
  MergedColumnIndex& operator=(const MergedColumnIndex&) = delete;
  ~MergedColumnIndex();

  [[nodiscard]] ColumnCardinality cardinality() const { return cardinality_; }
  [[nodiscard]] const std::vector<ColumnIndex>& indexes() const { return indexes_; }
  /// The serializer's input; borrows this object.
  [[nodiscard]] SerializableColumnIndex serializable() const;

 private:
  std::vector<ColumnIndex> indexes_;
  const MergeInputs& inputs_;
  ColumnCardinality cardinality_;
  std::unique_ptr<Iterable<RowId>> rows_;
};

}  // namespace sarvik::columnar::merge
