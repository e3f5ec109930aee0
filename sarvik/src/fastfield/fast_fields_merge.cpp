/*
 * Works out which fast fields of a schema must appear as typed columns, and merges the columnar
 * files of several segments into one output. fast_field_column_type maps a field's kind to a
 * column type, and required_columns_for_merge collects those name and type pairs.
 * merge_fast_fields opens one reader per input file and hands the readers, the required columns
 * and the row order to the columnar merge.
 */
#include "sarvik/fastfield/fast_fields_merge.hpp"

namespace sarvik {

using columnar::ColumnType;

// Non-fast fields and JSON fields give none, so they declare no fixed column. Facets are stored as
// string columns and dates as DateTime columns.
std::optional<ColumnType> fast_field_column_type(const FieldEntry& entry) {
  if (!entry.is_fast()) return std::nullopt;
  using Kind = FieldType::Kind;
  switch (entry.field_type().kind()) {
    case Kind::Str: return ColumnType::Str;
    case Kind::U64: return ColumnType::U64;
    case Kind::I64: return ColumnType::I64;
    case Kind::F64: return ColumnType::F64;
    case Kind::Bool: return ColumnType::Bool;
    case Kind::Date: return ColumnType::DateTime;
    case Kind::Facet: return ColumnType::Str;
    case Kind::Bytes: return ColumnType::Bytes;
    case Kind::IpAddr: return ColumnType::IpAddr;
    case Kind::JsonObject: return std::nullopt;
  }
  return std::nullopt;
}

std::vector<columnar::RequiredColumn> required_columns_for_merge(const Schema& schema) {
  std::vector<columnar::RequiredColumn> required;
  for (const FieldEntry& entry : schema.fields()) {
    if (const auto type = fast_field_column_type(entry)) required.push_back({entry.name(), *type});
  }
  return required;
}

Result<void> merge_fast_fields(const Schema& schema, std::span<const common::FileSlice> fast_files,
                               columnar::MergeRowOrder row_order, common::Write& output) {
  std::vector<std::shared_ptr<const columnar::ColumnarReader>> readers;
  // Readers keep the order of fast_files, which the stacked row order built from them relies on.
  readers.reserve(fast_files.size());
  for (const common::FileSlice& file : fast_files) {
    auto reader = columnar::ColumnarReader::open_inner(file);
    if (!reader) return std::unexpected(SarvikError::io_error(std::move(reader.error())));
    readers.push_back(std::make_shared<const columnar::ColumnarReader>(std::move(*reader)));
  }
  // A stacked order built before the readers were opened here is rebuilt from them.
  if (auto* stack = std::get_if<columnar::StackMergeOrder>(&row_order); stack && stack->cumulative_rows.empty()) {
    *stack = columnar::StackMergeOrder::stack(readers);
  }
  const std::vector<columnar::RequiredColumn> required = required_columns_for_merge(schema);
  // Errors from opening an input and errors from the merge itself are both turned into I/O errors.
  if (auto merged = columnar::merge_columnar(readers, required, std::move(row_order), output); !merged) {
    return std::unexpected(SarvikError::io_error(std::move(merged.error())));
  }
  return {};
}

}  // namespace sarvik
