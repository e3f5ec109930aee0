#pragma once
// `FastFieldReaders`: a segment's fast fields, resolved from user-facing field
// names (a field, or a JSON field with a dotted path) to the columns of the
// segment's columnar file. Immutable; shared by any number of threads.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sarvik/columnar/column_type.hpp"
#include "sarvik/columnar/reader/columnar_reader.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/ip_addr.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik {

/// No fast-field column for a field; its text is "Fast field not available: '{:?}'".
struct FastFieldNotAvailableError {
  std::string field_name;
  [[nodiscard]] std::string to_string() const;
};

class FastFieldReaders {
 public:
  /// Opens the segment's columnar file; its errors are returned.
  [[nodiscard]] static common::IoResult<FastFieldReaders> open(const common::FileSlice& fast_file, Schema schema);

  [[nodiscard]] const columnar::ColumnarReader& columnar() const { return *columnar_reader_; }
  [[nodiscard]] const std::shared_ptr<const columnar::ColumnarReader>& columnar_reader() const {
    return columnar_reader_;
  }

  /// The column name of a field name (JSON fields only with a path, other
  /// fields only bare); none when it names no field. A field that is not
  /// fast: InvalidArgument "Field {:?} is not configured as fast field".
  [[nodiscard]] Result<std::optional<std::string>> resolve_field(std::string_view name) const;
  /// The column of that name and type, none when absent.
  [[nodiscard]] Result<std::optional<columnar::DynamicColumnHandle>> dynamic_column_handle(
      std::string_view name, columnar::ColumnType type) const;
  /// The address column of a name, none when absent.
  [[nodiscard]] Result<std::optional<columnar::Column<common::Ipv6Addr>>> column_opt_ip(std::string_view name) const;
  /// The first column of the name whose type `types` allows (any when none),
  /// as its lenient u64 view, with its type; none when there is none.
  [[nodiscard]] Result<std::optional<std::pair<columnar::Column<std::uint64_t>, columnar::ColumnType>>>
  u64_lenient_for_type(const std::optional<std::vector<columnar::ColumnType>>& types, std::string_view name) const;

 private:
  FastFieldReaders(std::shared_ptr<const columnar::ColumnarReader> reader, Schema schema)
      : columnar_reader_(std::move(reader)), schema_(std::move(schema)) {}

  std::shared_ptr<const columnar::ColumnarReader> columnar_reader_;
  Schema schema_;
};

}  // namespace sarvik
