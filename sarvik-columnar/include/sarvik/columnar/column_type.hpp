#pragma once
// Column types and numbers: `ColumnType` (the last byte of a directory key),
// `NumericalType`, the tagged `NumericalValue` and the merge categories.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sarvik::columnar {

/// The type of a column, stored as one byte in its directory key.
enum class ColumnType : std::uint8_t {
  I64 = 0,
  U64 = 1,
  F64 = 2,
  Bytes = 3,
  Str = 4,
  Bool = 5,
  IpAddr = 6,
  DateTime = 7,
};

/// The highest known column type code.
inline constexpr std::uint8_t kMaxColumnTypeCode = 7;

/// "I64", "U64", ... (the type's debug text, used inside messages).
[[nodiscard]] std::string_view column_type_name(ColumnType type);
/// The type of a code, none above 7.
[[nodiscard]] std::optional<ColumnType> column_type_from_code(std::uint8_t code);

/// The three number types a numerical column may hold; codes equal the column type codes.
enum class NumericalType : std::uint8_t { I64 = 0, U64 = 1, F64 = 2 };

[[nodiscard]] constexpr ColumnType to_column_type(NumericalType type) { return static_cast<ColumnType>(type); }
/// The numerical type of I64, U64 and F64; none for the other types.
[[nodiscard]] constexpr std::optional<NumericalType> numerical_type_of(ColumnType type) {
  if (static_cast<std::uint8_t>(type) <= 2) return static_cast<NumericalType>(type);
  return std::nullopt;
}

/// A tagged number.
struct NumericalValue {
  NumericalType type = NumericalType::U64;
  union {
    std::int64_t i64;
    std::uint64_t u64;
    double f64;
  };

  NumericalValue() : u64(0) {}
  static NumericalValue from_i64(std::int64_t v) {
    NumericalValue n;
    n.type = NumericalType::I64;
    n.i64 = v;
    return n;
  }
  static NumericalValue from_u64(std::uint64_t v) {
    NumericalValue n;
    n.type = NumericalType::U64;
    n.u64 = v;
    return n;
  }
  static NumericalValue from_f64(double v) {
    NumericalValue n;
    n.type = NumericalType::F64;
    n.f64 = v;
    return n;
  }
  /// "I64(-3)", "U64(7)", "F64(1.5)".
  [[nodiscard]] std::string to_string() const;
};

/// The groups of column types that merge together: the numerical types merge
/// with each other; the order equals the order of the type codes.
enum class ColumnTypeCategory : std::uint8_t { Numerical = 0, Bytes = 1, Str = 2, Bool = 3, IpAddr = 4, DateTime = 5 };

[[nodiscard]] ColumnTypeCategory category_of(ColumnType type);

}  // namespace sarvik::columnar
