#pragma once
// `FirstValueWithDefault`: one value per document over a column: the
// document's first value, or a default when it has none. Immutable.

#include <memory>
#include <variant>

#include "sarvik/columnar/reader/column.hpp"

namespace sarvik::columnar {

template <class T>
class FirstValueWithDefault final : public ColumnValuesDefaults<FirstValueWithDefault<T>, T> {
 public:
  FirstValueWithDefault(Column<T> column, T default_value)
      : column_(std::move(column)), default_value_(default_value) {}

  [[nodiscard]] T get_val(RowId doc) const override {
    const RowRange rows = column_.index.value_row_ids(doc);
    if (rows.start < rows.end) return column_.values->get_val(rows.start);
    return default_value_;
  }
  /// The column's own extremes; the default is not taken into account.
  [[nodiscard]] T min_value() const override { return column_.values->min_value(); }
  [[nodiscard]] T max_value() const override { return column_.values->max_value(); }
  /// The number of documents the column index covers; 0 for an empty index,
  /// which holds no value rows (every document then reads the default).
  [[nodiscard]] RowId num_vals() const override {
    if (std::holds_alternative<ColumnIndex::Empty>(column_.index.variant())) return 0;
    return column_.num_docs();
  }

 private:
  Column<T> column_;
  T default_value_;
};

}  // namespace sarvik::columnar
