/*
 * Maps column types to display names and from their one-byte codes, formats numerical values, and
 * puts the three number types into one category.
 */
#include "sarvik/columnar/column_type.hpp"

#include <charconv>

namespace sarvik::columnar {

std::string_view column_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::I64: return "I64";
    case ColumnType::U64: return "U64";
    case ColumnType::F64: return "F64";
    case ColumnType::Bytes: return "Bytes";
    case ColumnType::Str: return "Str";
    case ColumnType::Bool: return "Bool";
    case ColumnType::IpAddr: return "IpAddr";
    case ColumnType::DateTime: return "DateTime";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

std::optional<ColumnType> column_type_from_code(std::uint8_t code) {
  // Codes 0 through kMaxColumnTypeCode map directly to enum values; any larger code, such as one
  // from damaged data, gives nothing.
  if (code > kMaxColumnTypeCode) return std::nullopt;
  return static_cast<ColumnType>(code);
}

std::string NumericalValue::to_string() const {
  switch (type) {
    case NumericalType::I64: return "I64(" + std::to_string(i64) + ")";
    case NumericalType::U64: return "U64(" + std::to_string(u64) + ")";
    case NumericalType::F64: {
      char buf[40];
      // to_chars writes the shortest form that reads back as the same double, so 0.1 prints as
      // F64(0.1).
      const auto r = std::to_chars(buf, buf + sizeof(buf), f64);
      return "F64(" + std::string(buf, r.ptr) + ")";
    }
  }
  return {};
}

ColumnTypeCategory category_of(ColumnType type) {
  switch (type) {
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64: return ColumnTypeCategory::Numerical;
    case ColumnType::Bytes: return ColumnTypeCategory::Bytes;
    case ColumnType::Str: return ColumnTypeCategory::Str;
    case ColumnType::Bool: return ColumnTypeCategory::Bool;
    case ColumnType::IpAddr: return ColumnTypeCategory::IpAddr;
    case ColumnType::DateTime: return ColumnTypeCategory::DateTime;
  }
  return ColumnTypeCategory::Numerical;
}

}  // namespace sarvik::columnar
