#pragma once
// The row order of a merge seen with its inputs' row counts: the walk over
// the output rows' sources shared by the merged indexes and values.

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "sarvik/columnar/column_index/column_index.hpp"
#include "sarvik/columnar/merge/merge_row_order.hpp"

namespace sarvik::columnar::merge {

/// A row order checked against the inputs (see `merge_columnar`).
struct MergeInputs {
  const MergeRowOrder* order = nullptr;
  /// Row count of every input.
  std::vector<RowId> row_counts;

  [[nodiscard]] const StackMergeOrder* stack() const { return std::get_if<StackMergeOrder>(order); }
  [[nodiscard]] const ShuffledRowOrder* shuffled() const { return std::get_if<ShuffledRowOrder>(order); }
  [[nodiscard]] std::size_t num_inputs() const { return row_counts.size(); }
  [[nodiscard]] RowId num_rows() const {
    return stack() ? stack()->num_rows() : shuffled()->num_rows();
  }
  /// The surviving rows of `input`; none when every row survives.
  [[nodiscard]] const common::ReadOnlyBitSet* alive_bitset(std::size_t input) const {
    const ShuffledRowOrder* s = shuffled();
    if (s == nullptr || input >= s->alive_bitsets.size() || !s->alive_bitsets[input]) return nullptr;
    return &*s->alive_bitsets[input];
  }
};

/// The sources of the output rows, in output order.
class RowSourceCursor {
 public:
  explicit RowSourceCursor(const MergeInputs& inputs) : inputs_(inputs) {}

  /// The next output row's source; false after the last.
  bool next(RowSource& out) {
    if (const ShuffledRowOrder* s = inputs_.shuffled()) {
      if (pos_ >= s->row_sources.size()) return false;
      out = s->row_sources[pos_++];
      return true;
    }
    while (input_ < inputs_.num_inputs() && row_ >= inputs_.row_counts[input_]) {
      ++input_;
      row_ = 0;
    }
    if (input_ >= inputs_.num_inputs()) return false;
    out = RowSource{static_cast<std::uint32_t>(input_), row_++};
    return true;
  }

 private:
  const MergeInputs& inputs_;
  std::size_t pos_ = 0;
  std::size_t input_ = 0;
  RowId row_ = 0;
};

/// The number of values of `row` in `index`.
[[nodiscard]] inline RowId num_values_of(const ColumnIndex& index, RowId row) {
  const RowRange r = index.value_row_ids(row);
  return r.end - r.start;
}

}  // namespace sarvik::columnar::merge
