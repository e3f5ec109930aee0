/*
 * Merges the row indexes of several inputs into the index of one output column. merged_cardinality
 * picks the widest cardinality, ordered Full, Optional, Multivalued, and looks only at surviving
 * rows when inputs are not stacked. MergedColumnIndex then holds a lazy row iterable for that
 * cardinality. For Optional, stacked inputs use StackedOptionalIndex and reordered inputs use
 * ShuffledIndex; both yield output rows that have a value. For Multivalued, MergedStartOffsets
 * yields start offsets. The iterables keep references to indexes_ and inputs_ and walk them again
 * on each boxed_iter call.
 */
#include "column_index_merge.hpp"

#include <algorithm>

#include "sarvik/common/panic.hpp"

namespace sarvik::columnar::merge {

namespace {

// std::max on the enum assumes Full < Optional < Multivalued, so the maximum is the least
// restrictive cardinality.
ColumnCardinality max_card(ColumnCardinality a, ColumnCardinality b) { return std::max(a, b); }

// A row with 0 values makes the column Optional, 1 value keeps it Full, and 2 or more make it
// Multivalued.
ColumnCardinality cardinality_of_count(RowId n) {
  if (n == 1) return ColumnCardinality::Full;
  return n == 0 ? ColumnCardinality::Optional : ColumnCardinality::Multivalued;
}

// The cardinality of one input's rows that survive.
ColumnCardinality alive_cardinality(const ColumnIndex& index, const common::ReadOnlyBitSet& alive, RowId num_rows) {
  const ColumnCardinality c0 = merge_cardinality(index);
  // A Full index stays Full whatever rows are removed, so no scan is needed.
  if (c0 == ColumnCardinality::Full) return c0;
  ColumnCardinality c = ColumnCardinality::Full;
  for (const std::uint32_t row : alive.iter()) {
    // Set bits at or beyond num_rows name no row of this input, so they end the scan.
    if (row >= num_rows) break;
    c = max_card(c, cardinality_of_count(num_values_of(index, row)));
    // Removing rows can only narrow a cardinality, so the scan stops once the survivors reach the
    // index's own cardinality. For example, a Multivalued index whose surviving rows each hold one
    // value merges as Full.
    if (c >= c0) return c0;
  }
  return c;
}

ColumnCardinality merged_cardinality(const std::vector<ColumnIndex>& indexes, const MergeInputs& inputs) {
  ColumnCardinality result = ColumnCardinality::Full;
  // Stacking keeps every row, so each index's own cardinality is used without a scan.
  if (inputs.stack()) {
    for (const ColumnIndex& index : indexes) result = max_card(result, merge_cardinality(index));
    return result;
  }
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const common::ReadOnlyBitSet* alive = inputs.alive_bitset(i);
    const ColumnCardinality c =
        alive ? alive_cardinality(indexes[i], *alive, inputs.row_counts[i]) : merge_cardinality(indexes[i]);
    // Nothing is wider than Multivalued, so the remaining inputs are not scanned.
    if (c == ColumnCardinality::Multivalued) return c;
    result = max_card(result, c);
  }
  return result;
}

// Rows with a value, inputs stacked: Full inputs give all their rows,
// Optional inputs the rows they list.
class StackedOptionalIndex final : public Iterable<RowId> {
 public:
  StackedOptionalIndex(const std::vector<ColumnIndex>& indexes, const MergeInputs& inputs)
      : indexes_(indexes), inputs_(inputs) {}

  BoxedIter<RowId> boxed_iter() const override { return std::make_unique<Iter>(*this); }

 private:
  class Iter final : public ValueIterator<RowId> {
   public:
    explicit Iter(const StackedOptionalIndex& parent) : p_(parent) { enter(0); }

    std::optional<RowId> next() override {
      while (input_ < p_.indexes_.size()) {
        const ColumnIndex::Variant& v = p_.indexes_[input_].variant();
        if (std::holds_alternative<ColumnIndex::Full>(v)) {
          // A Full input yields offset + 0 .. row_count - 1. For example, a Full input of 3 rows
          // at offset 0 followed by an Optional input listing rows 1 and 4 at offset 3 yields 0,
          // 1, 2, 4, 7.
          if (k_ < p_.inputs_.row_counts[input_]) return offset_ + k_++;
        } else if (const auto* optional = std::get_if<OptionalIndex>(&v)) {
          // select(k) gives the k-th row that has a value; the cursor is used with k rising from
          // 0.
          if (k_ < optional->num_non_null_rows()) return offset_ + cursor_->select(k_++);
        } else if (std::holds_alternative<MultivaluedIndex>(v)) {
          common::panic("No multivalued index is allowed when stacking column index");
        }
        // Reached when the current input is exhausted or holds an Empty index, which contributes
        // no rows.
        enter(input_ + 1);
      }
      return std::nullopt;
    }

   private:
    void enter(std::size_t input) {
      input_ = input;
      k_ = 0;
      // The cursor belongs to one input's OptionalIndex, so it is dropped before moving on.
      cursor_.reset();
      if (input_ >= p_.indexes_.size()) return;
      offset_ = p_.inputs_.stack()->offset(input_);
      if (const auto* optional = std::get_if<OptionalIndex>(&p_.indexes_[input_].variant())) {
        cursor_.emplace(optional->select_cursor());
      }
    }

    const StackedOptionalIndex& p_;
    std::size_t input_ = 0;
    RowId offset_ = 0;
    RowId k_ = 0;
    std::optional<OptionalIndex::SelectCursor> cursor_;
  };

  const std::vector<ColumnIndex>& indexes_;
  const MergeInputs& inputs_;
};

// Output rows whose source row has a value.
class ShuffledIndex final : public Iterable<RowId> {
 public:
  ShuffledIndex(const std::vector<ColumnIndex>& indexes, const MergeInputs& inputs)
      : indexes_(indexes), inputs_(inputs) {}

  BoxedIter<RowId> boxed_iter() const override { return std::make_unique<Iter>(*this); }

 private:
  class Iter final : public ValueIterator<RowId> {
   public:
    explicit Iter(const ShuffledIndex& parent) : p_(parent), cursor_(parent.inputs_) {}
    std::optional<RowId> next() override {
      RowSource source;
      while (cursor_.next(source)) {
        // Each source the cursor yields is one output row, so out_row_ also counts rows skipped
        // for having no value.
        const RowId row = out_row_++;
        if (p_.indexes_[source.segment_ordinal].has_value(source.row)) return row;
      }
      return std::nullopt;
    }

   private:
    const ShuffledIndex& p_;
    RowSourceCursor cursor_;
    RowId out_row_ = 0;
  };

  const std::vector<ColumnIndex>& indexes_;
  const MergeInputs& inputs_;
};

// 0, then the running total of the values of each output row's source.
class MergedStartOffsets final : public Iterable<RowId> {
 public:
  MergedStartOffsets(const std::vector<ColumnIndex>& indexes, const MergeInputs& inputs)
      : indexes_(indexes), inputs_(inputs) {}

  BoxedIter<RowId> boxed_iter() const override { return std::make_unique<Iter>(*this); }

 private:
  class Iter final : public ValueIterator<RowId> {
   public:
    explicit Iter(const MergedStartOffsets& parent) : p_(parent), cursor_(parent.inputs_) {}
    std::optional<RowId> next() override {
      if (!started_) {
        started_ = true;
        // The leading 0 gives one more entry than there are output rows. For example, sources
        // holding 2, 0 and 1 values yield 0, 2, 2, 3.
        return 0;
      }
      RowSource source;
      if (!cursor_.next(source)) return std::nullopt;
      total_ += num_values_of(p_.indexes_[source.segment_ordinal], source.row);
      return total_;
    }

   private:
    const MergedStartOffsets& p_;
    RowSourceCursor cursor_;
    bool started_ = false;
    RowId total_ = 0;
  };

  const std::vector<ColumnIndex>& indexes_;
  const MergeInputs& inputs_;
};

}  // namespace

ColumnCardinality merge_cardinality(const ColumnIndex& index) {
  return std::visit(
      [](const auto& idx) {
        using I = std::decay_t<decltype(idx)>;
        if constexpr (std::is_same_v<I, ColumnIndex::Empty>) {
          // An Empty index with rows has no values in any of them, so it is Optional; with no rows
          // it counts as Full.
          return idx.num_docs > 0 ? ColumnCardinality::Optional : ColumnCardinality::Full;
        } else if constexpr (std::is_same_v<I, ColumnIndex::Full>) {
          return ColumnCardinality::Full;
        } else if constexpr (std::is_same_v<I, OptionalIndex>) {
          return ColumnCardinality::Optional;
        } else {
          return ColumnCardinality::Multivalued;
        }
      },
      index.variant());
}

MergedColumnIndex::MergedColumnIndex(std::vector<ColumnIndex> indexes, const MergeInputs& inputs)
    : indexes_(std::move(indexes)), inputs_(inputs), cardinality_(merged_cardinality(indexes_, inputs)) {
  switch (cardinality_) {
    // A Full column needs no row iterable, so rows_ stays empty.
    case ColumnCardinality::Full: break;
    case ColumnCardinality::Optional:
      if (inputs_.stack()) {
        rows_ = std::make_unique<StackedOptionalIndex>(indexes_, inputs_);
      } else {
        rows_ = std::make_unique<ShuffledIndex>(indexes_, inputs_);
      }
      break;
    case ColumnCardinality::Multivalued: rows_ = std::make_unique<MergedStartOffsets>(indexes_, inputs_); break;
  }
}

MergedColumnIndex::~MergedColumnIndex() = default;

SerializableColumnIndex MergedColumnIndex::serializable() const {
  switch (cardinality_) {
    case ColumnCardinality::Optional:
      // The Optional form carries the output's total row count along with the rows that have a
      // value.
      return SerializableColumnIndex{SerializableColumnIndex::Optional{inputs_.num_rows(), *rows_}};
    case ColumnCardinality::Multivalued:
      return SerializableColumnIndex{SerializableColumnIndex::Multivalued{*rows_}};
    case ColumnCardinality::Full: break;
  }
  // Full falls out of the switch to here and carries nothing.
  return SerializableColumnIndex{SerializableColumnIndex::Full{}};
}

}  // namespace sarvik::columnar::merge
