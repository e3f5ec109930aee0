#pragma once
// `ColumnValues<T>`: the read interface of one column's values, a dense
// sequence addressed by value row 0 .. num_vals - 1; `Iterable<T>`: a value
// source the column serializers can walk more than once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sarvik/common/panic.hpp"

namespace sarvik::columnar {

/// Position of a value in a column's values (a value row), or a row of a
/// column index (a document).
using RowId = std::uint32_t;

/// Inclusive bounds of a value range search.
template <class T>
struct ValueRange {
  T low;
  T high;
};

/// Half-open range [start, end) of rows.
struct RowRange {
  RowId start = 0;
  RowId end = 0;
};

/// A single pass over values of type T.
template <class T>
class ValueIterator {
 public:
  virtual ~ValueIterator() = default;
  /// The next value, none at the end.
  [[nodiscard]] virtual std::optional<T> next() = 0;
};

template <class T>
using BoxedIter = std::unique_ptr<ValueIterator<T>>;

/// Read access to a column's values. Implementations are immutable once
/// built and are shared (`std::shared_ptr<const ColumnValues<T>>`); every
/// operation only reads, so any number of threads may use one column.
/// Concrete implementations are recovered with `dynamic_cast`.
///
/// Rows handed to the single-row and batch reads are below `num_vals`; no
/// implementation checks it. No operation reports an error.
template <class T>
class ColumnValues {
 public:
  using ValueType = T;

  virtual ~ColumnValues() = default;

  /// The value of `row`.
  [[nodiscard]] virtual T get_val(RowId row) const = 0;
  /// output[i] = get_val(indexes[i]); the spans have the same length (a caller error otherwise).
  virtual void get_vals(std::span<const RowId> indexes, std::span<T> output) const = 0;
  /// As `get_vals`, every entry present.
  virtual void get_vals_opt(std::span<const RowId> indexes, std::span<std::optional<T>> output) const = 0;
  /// output[i] = get_val(low 32 bits of start + i).
  virtual void get_range(std::uint64_t start, std::span<T> output) const = 0;
  /// Rows of `rows` (its end lowered to num_vals) whose value lies in
  /// [range.low, range.high]. The default appends them, ascending, to `hits`;
  /// the bit-packed and compact-space readers replace its content instead.
  /// Every caller passes an empty `hits`.
  virtual void get_row_ids_for_value_range(ValueRange<T> range, RowRange rows, std::vector<RowId>& hits) const = 0;
  /// At most every value of the column.
  [[nodiscard]] virtual T min_value() const = 0;
  /// At least every value of the column.
  [[nodiscard]] virtual T max_value() const = 0;
  /// The number of value rows.
  [[nodiscard]] virtual RowId num_vals() const = 0;
  /// The values of rows 0 .. num_vals - 1, read as the consumer advances. The
  /// iterator borrows the column and must not outlive it.
  [[nodiscard]] virtual BoxedIter<T> iter() const = 0;
};

template <class T>
using SharedColumnValues = std::shared_ptr<const ColumnValues<T>>;

/// The default operations of `ColumnValues`, written once over an
/// implementation `Derived` (which defines `get_val`, `min_value`,
/// `max_value` and `num_vals`) so that the per-row read inside them is a
/// direct call, not a dynamic dispatch (flattened, so that it is inlined into
/// the loops). An implementation may override any of them.
template <class Derived, class T>
class ColumnValuesDefaults : public ColumnValues<T> {
 public:
  [[gnu::flatten]] void get_vals(std::span<const RowId> indexes, std::span<T> output) const override {
    common::check(indexes.size() == output.size(), "indexes.len() == output.len()");
    const std::size_t n = indexes.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      output[i] = read(indexes[i]);
      output[i + 1] = read(indexes[i + 1]);
      output[i + 2] = read(indexes[i + 2]);
      output[i + 3] = read(indexes[i + 3]);
    }
    for (; i < n; ++i) output[i] = read(indexes[i]);
  }

  [[gnu::flatten]] void get_vals_opt(std::span<const RowId> indexes, std::span<std::optional<T>> output) const override {
    common::check(indexes.size() == output.size(), "indexes.len() == output.len()");
    const std::size_t n = indexes.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      output[i] = read(indexes[i]);
      output[i + 1] = read(indexes[i + 1]);
      output[i + 2] = read(indexes[i + 2]);
      output[i + 3] = read(indexes[i + 3]);
    }
    for (; i < n; ++i) output[i] = read(indexes[i]);
  }

  [[gnu::flatten]] void get_range(std::uint64_t start, std::span<T> output) const override {
    for (std::size_t i = 0; i < output.size(); ++i) output[i] = read(static_cast<RowId>(start + i));
  }

  [[gnu::flatten]] void get_row_ids_for_value_range(ValueRange<T> range, RowRange rows, std::vector<RowId>& hits) const override {
    const RowId end = std::min(rows.end, self().Derived::num_vals());
    for (RowId row = rows.start; row < end; ++row) {
      const T v = read(row);
      if (range.low <= v && v <= range.high) hits.push_back(row);
    }
  }

  [[nodiscard]] BoxedIter<T> iter() const override { return std::make_unique<RowIterator>(self()); }

 protected:
  [[nodiscard]] const Derived& self() const { return static_cast<const Derived&>(*this); }
  [[nodiscard]] T read(RowId row) const { return self().Derived::get_val(row); }

 private:
  class RowIterator final : public ValueIterator<T> {
   public:
    explicit RowIterator(const Derived& column) : column_(column), num_vals_(column.Derived::num_vals()) {}
    std::optional<T> next() override {
      if (row_ >= num_vals_) return std::nullopt;
      return column_.Derived::get_val(row_++);
    }

   private:
    const Derived& column_;
    RowId num_vals_;
    RowId row_ = 0;
  };
};

/// A source of values that can be walked more than once; every
/// `boxed_iter` starts a new pass over the same values in the same order.
template <class T>
class Iterable {
 public:
  virtual ~Iterable() = default;
  [[nodiscard]] virtual BoxedIter<T> boxed_iter() const = 0;
};

/// The values of a borrowed array, first to last; the array outlives the
/// iterable and its iterators.
template <class T>
class SliceIterable final : public Iterable<T> {
 public:
  explicit SliceIterable(std::span<const T> values) : values_(values) {}
  [[nodiscard]] BoxedIter<T> boxed_iter() const override { return std::make_unique<Iter>(values_); }

 private:
  class Iter final : public ValueIterator<T> {
   public:
    explicit Iter(std::span<const T> values) : values_(values) {}
    std::optional<T> next() override {
      if (pos_ >= values_.size()) return std::nullopt;
      return values_[pos_++];
    }

   private:
    std::span<const T> values_;
    std::size_t pos_ = 0;
  };

  std::span<const T> values_;
};

/// An in-memory array shown as a column (the codecs fit their lines on it).
template <class T>
class VecColumn final : public ColumnValuesDefaults<VecColumn<T>, T> {
 public:
  /// Takes the array; min and max are computed over it. An empty array gives
  /// T{} for both (no builder passes one).
  explicit VecColumn(std::vector<T> values) : values_(std::move(values)) {
    if (!values_.empty()) {
      min_ = max_ = values_.front();
      for (const T& v : values_) {
        if (v < min_) min_ = v;
        if (max_ < v) max_ = v;
      }
    }
  }

  [[nodiscard]] T get_val(RowId row) const override { return values_[row]; }
  void get_range(std::uint64_t start, std::span<T> output) const override {
    std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(start), output.size(), output.begin());
  }
  [[nodiscard]] T min_value() const override { return min_; }
  [[nodiscard]] T max_value() const override { return max_; }
  [[nodiscard]] RowId num_vals() const override { return static_cast<RowId>(values_.size()); }
  [[nodiscard]] BoxedIter<T> iter() const override {
    return SliceIterable<T>(values_).boxed_iter();
  }
  [[nodiscard]] std::span<const T> values() const { return values_; }

 private:
  std::vector<T> values_;
  T min_{};
  T max_{};
};

}  // namespace sarvik::columnar
