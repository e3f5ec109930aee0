#pragma once
// `ColumnarReader`: a columnar file's trailer check, its column directory and
// the lookup of columns by name; `DynamicColumnHandle`, a found column not yet
// decoded; `DynamicColumn`, a decoded column of any type. Read-only; any
// number of threads may share them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sarvik/columnar/column_type.hpp"
#include "sarvik/columnar/reader/column.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/sstable/dictionary.hpp"

namespace sarvik::columnar {

/// The trailer's version and magic do not match (kind invalid data).
inline constexpr const char* kInvalidDataMessage = "Invalid data";
/// A directory key without a name (kind invalid data).
inline constexpr const char* kEmptyColumnNameMessage = "Empty column name.";

/// A decoded column of one of the eight column types.
class DynamicColumn {
 public:
  using Variant = std::variant<Column<bool>, Column<std::int64_t>, Column<std::uint64_t>, Column<double>,
                               Column<common::Ipv6Addr>, Column<common::DateTime>, BytesColumn, StrColumn>;

  explicit DynamicColumn(Variant column) : column_(std::move(column)) {}

  [[nodiscard]] ColumnType column_type() const;
  [[nodiscard]] const Variant& variant() const { return column_; }
  /// The column index (of the term-ordinal column for Bytes and Str).
  [[nodiscard]] const ColumnIndex& column_index() const;
  /// The number of value rows.
  [[nodiscard]] RowId num_values() const;

  /// The column seen as another numerical type; none when some value could
  /// not be held by it (bounds read from the recorded extremes) or when the
  /// column is not numerical.
  [[nodiscard]] std::optional<DynamicColumn> coerce_numerical(NumericalType target) const;
  /// The address column, none for every other type.
  [[nodiscard]] std::optional<Column<common::Ipv6Addr>> to_ip_column() const;
  /// The order-preserving u64 view of Bool, I64, U64, F64 and DateTime; none otherwise.
  [[nodiscard]] std::optional<Column<std::uint64_t>> to_u64_monotonic() const;

 private:
  Variant column_;
};

/// A column found in the directory, decoded only when opened. A column
/// covers every row of its file: one that opens with another number of rows,
/// or whose index does not fit its values, is corrupt (invalid data).
class DynamicColumnHandle {
 public:
  DynamicColumnHandle(common::FileSlice file_slice, ColumnType column_type, RowId num_rows)
      : file_slice_(std::move(file_slice)), column_type_(column_type), num_rows_(num_rows) {}

  [[nodiscard]] ColumnType column_type() const { return column_type_; }
  [[nodiscard]] const common::FileSlice& file_slice() const { return file_slice_; }

  [[nodiscard]] common::IoResult<DynamicColumn> open() const;
  /// Every type as u64: the stored order-preserving codes of numbers, bools
  /// and dates, the term ordinals of Bytes and Str, the compact codes of
  /// addresses. Always present unless opening fails.
  [[nodiscard]] common::IoResult<std::optional<Column<std::uint64_t>>> open_u64_lenient() const;

 private:
  [[nodiscard]] common::IoResult<DynamicColumn> open_unchecked() const;

  common::FileSlice file_slice_;
  ColumnType column_type_;
  RowId num_rows_;
};

class ColumnarReader {
 public:
  /// Opens a columnar file (without the directory's own file footer).
  /// Wrong version or magic: invalid data "Invalid data"; lengths that do
  /// not fit the file: invalid data; directory errors propagate.
  [[nodiscard]] static common::IoResult<ColumnarReader> open_inner(const common::FileSlice& file);
  [[nodiscard]] static common::IoResult<ColumnarReader> open(std::vector<std::uint8_t> bytes) {
    return open_inner(common::FileSlice(std::move(bytes)));
  }

  [[nodiscard]] std::uint32_t row_count() const { return row_count_; }

  /// The directory keys of `column_name` (name, 0x00, any code).
  [[nodiscard]] sstable::StreamerBuilder<sstable::RangeSSTable> stream_for_column_range(
      std::string_view column_name) const;
  /// Every column of the name, one per type in ascending type code; empty when none.
  [[nodiscard]] common::IoResult<std::vector<DynamicColumnHandle>> read_columns(std::string_view column_name) const;
  /// Every column of the file in key order with its name (the key without
  /// its separator and type code, bytes kept as stored).
  [[nodiscard]] common::IoResult<std::vector<std::pair<std::string, DynamicColumnHandle>>> iter_columns() const;

 private:
  ColumnarReader(sstable::Dictionary<sstable::RangeSSTable> directory, common::FileSlice column_area,
                 std::uint32_t row_count)
      : directory_(std::move(directory)), column_area_(std::move(column_area)), row_count_(row_count) {}

  [[nodiscard]] common::IoResult<DynamicColumnHandle> handle_for(common::ByteSpan key,
                                                                  const common::ByteRange& range) const;

  sstable::Dictionary<sstable::RangeSSTable> directory_;
  common::FileSlice column_area_;
  std::uint32_t row_count_ = 0;
};

}  // namespace sarvik::columnar
