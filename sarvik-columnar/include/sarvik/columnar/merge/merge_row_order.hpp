#pragma once
// The row order of a columnar merge: which input row each output row comes
// from, either the inputs stacked one after another (`StackMergeOrder`) or
// a source per output row with the inputs' surviving rows (`ShuffledRowOrder`).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/common/bitset.hpp"

namespace sarvik::columnar {

class ColumnarReader;

/// Every row of every input, input after input, in input order. Used only
/// when no input row is removed.
struct StackMergeOrder {
  /// Entry i: the row count of inputs 0 ..= i.
  std::vector<RowId> cumulative_rows;

  /// The order of `readers` stacked in the given order.
  [[nodiscard]] static StackMergeOrder stack(std::span<const std::shared_ptr<const ColumnarReader>> readers);

  /// The output's row count (0 without inputs).
  [[nodiscard]] RowId num_rows() const { return cumulative_rows.empty() ? 0 : cumulative_rows.back(); }
  /// The first output row of input `input`.
  [[nodiscard]] RowId offset(std::size_t input) const { return input == 0 ? 0 : cumulative_rows[input - 1]; }
};

/// Where one output row comes from.
struct RowSource {
  /// Index of the input.
  std::uint32_t segment_ordinal = 0;
  /// The row in that input.
  RowId row = 0;

  friend bool operator==(const RowSource&, const RowSource&) = default;
};

/// An explicit source per output row. Contract: for every input, the rows
/// `row_sources` names are exactly the rows of its alive bit set (every row
/// when it has none), each named once.
struct ShuffledRowOrder {
  /// One entry per output row, in output order.
  std::vector<RowSource> row_sources;
  /// One entry per input: the rows that survive; none means every row does.
  std::vector<std::optional<common::ReadOnlyBitSet>> alive_bitsets;

  [[nodiscard]] RowId num_rows() const { return static_cast<RowId>(row_sources.size()); }
};

using MergeRowOrder = std::variant<StackMergeOrder, ShuffledRowOrder>;

}  // namespace sarvik::columnar
