#pragma once
// `MergedColumnValues<T>`: the values of one merged column in output order,
// read from the inputs' columns on every pass (nothing is collected).

#include <memory>
#include <optional>
#include <vector>

#include "merge_inputs.hpp"
#include "sarvik/columnar/column_index/column_index.hpp"
#include "sarvik/columnar/column_values/column_values.hpp"

namespace sarvik::columnar::merge {

template <class T>
class MergedColumnValues final : public Iterable<T> {
 public:
  /// `indexes` and `values`: one per input (values null for an input without
  /// the column); both outlive this view.
  MergedColumnValues(const std::vector<ColumnIndex>& indexes, const std::vector<SharedColumnValues<T>>& values,
                     const MergeInputs& inputs)
      : indexes_(indexes), values_(values), inputs_(inputs) {}

  BoxedIter<T> boxed_iter() const override {
    if (inputs_.stack()) return std::make_unique<StackIter>(*this);
    return std::make_unique<ShuffledIter>(*this);
  }

 private:
  // Stacked: every input's values in value-row order.
  class StackIter final : public ValueIterator<T> {
   public:
    explicit StackIter(const MergedColumnValues& parent) : p_(parent) {}
    std::optional<T> next() override {
      while (input_ < p_.values_.size()) {
        if (const ColumnValues<T>* v = p_.values_[input_].get(); v != nullptr && row_ < v->num_vals()) {
          return v->get_val(row_++);
        }
        ++input_;
        row_ = 0;
      }
      return std::nullopt;
    }

   private:
    const MergedColumnValues& p_;
    std::size_t input_ = 0;
    RowId row_ = 0;
  };

  // Shuffled: per output row, the values of its source row.
  class ShuffledIter final : public ValueIterator<T> {
   public:
    explicit ShuffledIter(const MergedColumnValues& parent) : p_(parent), cursor_(parent.inputs_) {}
    std::optional<T> next() override {
      while (current_.start >= current_.end) {
        RowSource source;
        if (!cursor_.next(source)) return std::nullopt;
        values_ = p_.values_[source.segment_ordinal].get();
        current_ = values_ ? p_.indexes_[source.segment_ordinal].value_row_ids(source.row) : RowRange{};
      }
      return values_->get_val(current_.start++);
    }

   private:
    const MergedColumnValues& p_;
    RowSourceCursor cursor_;
    const ColumnValues<T>* values_ = nullptr;
    RowRange current_;
  };

  const std::vector<ColumnIndex>& indexes_;
  const std::vector<SharedColumnValues<T>>& values_;
  const MergeInputs& inputs_;
};

}  // namespace sarvik::columnar::merge
