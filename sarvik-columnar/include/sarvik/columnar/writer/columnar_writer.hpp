#pragma once
// `ColumnarWriter`: the in-memory columns of one segment's fast values, each
// a log of operations in a shared arena with its cardinality and (numbers)
// its numerical type, and `serialize`, which writes the columnar file.
// One writer belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sarvik/columnar/column_index/column_index.hpp"
#include "sarvik/columnar/column_type.hpp"
#include "sarvik/common/datetime.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/ip_addr.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::columnar {

/// The message of a column name holding the byte 0 (the value is dropped).
inline constexpr const char* kKeyWithZeroByteMessage = "key may not contain the 0 byte";
/// A row-sorted declaration of a column that is not Bytes or Str.
inline constexpr const char* kSortValuesWithinRowMessage = "sort_values_within_row is only allowed for Bytes and Str columns";

class ColumnarWriter {
 public:
  ColumnarWriter();
  ~ColumnarWriter();
  ColumnarWriter(ColumnarWriter&&) noexcept;
  ColumnarWriter& operator=(ColumnarWriter&&) noexcept;

  /// Declares a column so that it is written even without values; for I64,
  /// U64 and F64 forces the column's numerical type; for Str and Bytes sets
  /// whether each row's values are written in term order. A name holding the
  /// byte 0 is ignored (the fast fields writer logs the values it drops).
  void record_column_type(std::string_view column_name, ColumnType type, bool sort_values_within_row);

  /// Record operations: rows ascend per column; several values of one row
  /// come one after another. A name holding the byte 0 drops the value.
  void record_numerical(std::uint32_t row, std::string_view column_name, NumericalValue value);
  void record_bool(std::uint32_t row, std::string_view column_name, bool value);
  void record_datetime(std::uint32_t row, std::string_view column_name, common::DateTime value);
  void record_ip_addr(std::uint32_t row, std::string_view column_name, const common::Ipv6Addr& value);
  void record_str(std::uint32_t row, std::string_view column_name, std::string_view value);
  void record_bytes(std::uint32_t row, std::string_view column_name, std::span<const std::uint8_t> value);

  /// Bytes held: 1 MiB per arena page (seven arenas) plus 8 bytes per bucket
  /// of the six column tables and of every dictionary.
  [[nodiscard]] std::size_t mem_usage() const;

  /// The rows 0 .. num_docs - 1 ordered by the first value of the numerical
  /// or date column `sort_field` (as a 32-bit float; rows without one count
  /// as 0.0), stably, descending when `reversed`. Empty when no such column.
  [[nodiscard]] std::vector<std::uint32_t> sort_order(std::string_view sort_field, std::uint32_t num_docs,
                                                      bool reversed) const;

  /// Writes the columnar file of `num_docs` rows, rows renumbered through
  /// `old_to_new_row_ids` when given (an entry for every recorded row).
  /// Consumes the recorded data. Writer errors propagate.
  [[nodiscard]] common::IoResult<void> serialize(std::uint32_t num_docs,
                                                 std::optional<std::span<const std::uint32_t>> old_to_new_row_ids,
                                                 common::Write& output);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sarvik::columnar
