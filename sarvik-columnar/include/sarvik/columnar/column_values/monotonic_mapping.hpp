#pragma once
// Strictly increasing mappings between value types, and
// `MonotonicMappingColumn`, which shows a column's values through one: the
// u64 and u128 codec readers become columns of the engine's value types, and
// typed columns become u64 columns again (or another numeric type) for the merge.
// The value images themselves are sarvik/common/monotonic.hpp's.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>

#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/common/u128.hpp"

namespace sarvik::columnar {

/// A stateless mapping with `Input`, `Output`, `static Output mapping(Input)`
/// and `static Input inverse(Output)`.
template <class M>
concept StrictlyMonotonicMapping = requires(typename M::Input in, typename M::Output out) {
  { M::mapping(in) } -> std::same_as<typename M::Output>;
  { M::inverse(out) } -> std::same_as<typename M::Input>;
};

/// A value type to its internal integer: u64 for the numeric-like types, u128
/// for addresses.
template <class T>
struct StrictlyMonotonicMappingToInternal;

template <common::MappableToU64 T>
struct StrictlyMonotonicMappingToInternal<T> {
  using Input = T;
  using Output = std::uint64_t;
  static constexpr Output mapping(Input value) { return common::to_u64(value); }
  static constexpr Input inverse(Output image) { return common::from_u64<T>(image); }
};

template <common::MappableToU128 T>
struct StrictlyMonotonicMappingToInternal<T> {
  using Input = T;
  using Output = common::u128;
  static Output mapping(const Input& value) { return common::to_u128(value); }
  static Input inverse(Output image) { return common::from_u128<T>(image); }
};

/// `M` read backwards: its inverse is the mapping, its mapping the inverse.
template <StrictlyMonotonicMapping M>
struct StrictlyMonotonicMappingInverter {
  using Input = typename M::Output;
  using Output = typename M::Input;
  static constexpr Output mapping(Input value) { return M::inverse(value); }
  static constexpr Input inverse(Output value) { return M::mapping(value); }
};

/// An internal integer to its value type (how the codec readers are shown).
template <class T>
using InternalToValue = StrictlyMonotonicMappingInverter<StrictlyMonotonicMappingToInternal<T>>;

/// i64 shown as f64: the nearest f64 (ties to even); back by truncation
/// toward zero, saturating at the i64 limits, NaN giving 0.
struct MapI64ToF64 {
  using Input = std::int64_t;
  using Output = double;
  static Output mapping(Input value) { return static_cast<double>(value); }
  static Input inverse(Output value) {
    if (std::isnan(value)) return 0;
    // -2^63 is exact as an f64; 2^63 is the first value above the i64 range.
    if (value <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
    if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
  }
};

/// u64 shown as f64: the nearest f64; back by truncation toward zero,
/// negative values giving 0, values of 2^64 and more 2^64 - 1, NaN 0.
struct MapU64ToF64 {
  using Input = std::uint64_t;
  using Output = double;
  static Output mapping(Input value) { return static_cast<double>(value); }
  static Input inverse(Output value) {
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
  }
};

/// i64 shown as u64 by reinterpreting the bits (order kept only for non-negative values).
struct MapI64ToU64 {
  using Input = std::int64_t;
  using Output = std::uint64_t;
  static constexpr Output mapping(Input value) { return static_cast<std::uint64_t>(value); }
  static constexpr Input inverse(Output value) { return static_cast<std::int64_t>(value); }
};

/// u64 shown as i64 by reinterpreting the bits (order kept only below 2^63).
struct MapU64ToI64 {
  using Input = std::uint64_t;
  using Output = std::int64_t;
  static constexpr Output mapping(Input value) { return static_cast<std::int64_t>(value); }
  static constexpr Input inverse(Output value) { return static_cast<std::uint64_t>(value); }
};

namespace detail {

template <class X>
struct IsSharedPtr : std::false_type {};
template <class X>
struct IsSharedPtr<std::shared_ptr<X>> : std::true_type {};

}  // namespace detail

/// The values of an inner column through the mapping `M` (whose input is the
/// inner column's value type). `Inner` is either a concrete column held by
/// value (a codec reader, read by direct calls) or a
/// `std::shared_ptr<const ColumnValues<...>>` shared with other holders.
template <class Inner, StrictlyMonotonicMapping M>
class MonotonicMappingColumn final
    : public ColumnValuesDefaults<MonotonicMappingColumn<Inner, M>, typename M::Output> {
 public:
  using In = typename M::Input;
  using Out = typename M::Output;

  explicit MonotonicMappingColumn(Inner inner) : inner_(std::move(inner)) {}

  // Flattened: the inner codec's decoding is compiled into this read.
  [[nodiscard]] [[gnu::flatten]] Out get_val(RowId row) const override { return M::mapping(inner().get_val(row)); }
  /// The inner search over [inverse(low), inverse(high)]: bounds that come out
  /// in the wrong order find nothing.
  void get_row_ids_for_value_range(ValueRange<Out> range, RowRange rows, std::vector<RowId>& hits) const override {
    inner().get_row_ids_for_value_range(ValueRange<In>{M::inverse(range.low), M::inverse(range.high)}, rows, hits);
  }
  [[nodiscard]] Out min_value() const override { return M::mapping(inner().min_value()); }
  [[nodiscard]] Out max_value() const override { return M::mapping(inner().max_value()); }
  [[nodiscard]] RowId num_vals() const override { return inner().num_vals(); }
  [[nodiscard]] BoxedIter<Out> iter() const override { return std::make_unique<MappedIter>(inner().iter()); }

  [[nodiscard]] const auto& inner() const {
    if constexpr (detail::IsSharedPtr<Inner>::value) {
      return *inner_;
    } else {
      return inner_;
    }
  }

 private:
  class MappedIter final : public ValueIterator<Out> {
   public:
    explicit MappedIter(BoxedIter<In> inner) : inner_(std::move(inner)) {}
    std::optional<Out> next() override {
      auto v = inner_->next();
      if (!v) return std::nullopt;
      return M::mapping(*v);
    }

   private:
    BoxedIter<In> inner_;
  };

  Inner inner_;
};

/// A shared column of T shown as its internal u64 image (for the merge).
template <common::MappableToU64 T>
[[nodiscard]] SharedColumnValues<std::uint64_t> to_u64_column(SharedColumnValues<T> column) {
  return std::make_shared<
      MonotonicMappingColumn<SharedColumnValues<T>, StrictlyMonotonicMappingToInternal<T>>>(std::move(column));
}

/// A shared column shown through the mapping M (the numeric coercions).
template <StrictlyMonotonicMapping M>
[[nodiscard]] SharedColumnValues<typename M::Output> map_column(SharedColumnValues<typename M::Input> column) {
  return std::make_shared<MonotonicMappingColumn<SharedColumnValues<typename M::Input>, M>>(std::move(column));
}

}  // namespace sarvik::columnar
