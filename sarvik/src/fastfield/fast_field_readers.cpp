/*
 * Resolves a field name, which may be a path into a JSON field, to a column name of the columnar
 * store, and opens typed columns under that name. open wraps a columnar reader together with the
 * schema. Every lookup first goes through resolve_field, which turns the name into a column name
 * or into none. The lookup then reads the column handles stored under that name and picks one of
 * them by type.
 */
#include "sarvik/fastfield/fast_field_readers.hpp"

#include <algorithm>

#include "corvel/debug_quote.hpp"
#include "sarvik/schema/json_utils.hpp"

namespace sarvik {

std::string FastFieldNotAvailableError::to_string() const {
  return "Fast field not available: '" + corvel::debug_quote(field_name) + "'";
}

// The reader is held behind a shared pointer to a const object, so copies of FastFieldReaders
// share one columnar reader.
common::IoResult<FastFieldReaders> FastFieldReaders::open(const common::FileSlice& fast_file, Schema schema) {
  auto reader = columnar::ColumnarReader::open_inner(fast_file);
  if (!reader) return std::unexpected(reader.error());
  return FastFieldReaders(std::make_shared<const columnar::ColumnarReader>(std::move(*reader)), std::move(schema));
}

Result<std::optional<std::string>> FastFieldReaders::resolve_field(std::string_view name) const {
  const auto found = schema_.find_field(name);
  if (!found) return std::optional<std::string>{};
  const auto [field, rest] = *found;
  const FieldEntry& entry = schema_.get_field_entry(field);
  const bool is_json = entry.field_type().kind() == FieldType::Kind::JsonObject;
  // A JSON field needs a path after its name, and any other field must have none; either mismatch
  // gives none rather than an error. For a U64 field "price", the name "price.x" gives none, while
  // "attrs.color" on a JSON field "attrs" goes on with rest "color".
  if (is_json == rest.empty()) return std::optional<std::string>{};
  // The fast check comes only after the name is known to match a field, so an unknown name never
  // reports a configuration error.
  if (!entry.is_fast()) {
    return std::unexpected(
        SarvikError::invalid_argument("Field " + corvel::debug_quote(name) + " is not configured as fast field"));
  }
  if (is_json) {
    return std::optional<std::string>(
        json_utils::encode_column_name(entry.name(), rest, entry.field_type().as_json_object()->is_expand_dots_enabled()));
  }
  return std::optional<std::string>(entry.name());
}

Result<std::optional<columnar::DynamicColumnHandle>> FastFieldReaders::dynamic_column_handle(
    std::string_view name, columnar::ColumnType type) const {
  auto column_name = resolve_field(name);
  if (!column_name) return std::unexpected(column_name.error());
  if (!*column_name) return std::optional<columnar::DynamicColumnHandle>{};
  // One name can hold several columns of different types; the first handle whose type equals type
  // is returned, and none is returned if no type matches.
  auto handles = columnar_reader_->read_columns(**column_name);
  if (!handles) return std::unexpected(SarvikError::io_error(handles.error()));
  for (auto& handle : *handles) {
    if (handle.column_type() == type) return std::optional<columnar::DynamicColumnHandle>(std::move(handle));
  }
  return std::optional<columnar::DynamicColumnHandle>{};
}

Result<std::optional<columnar::Column<common::Ipv6Addr>>> FastFieldReaders::column_opt_ip(std::string_view name) const {
  auto handle = dynamic_column_handle(name, columnar::ColumnType::IpAddr);
  if (!handle) return std::unexpected(handle.error());
  if (!*handle) return std::optional<columnar::Column<common::Ipv6Addr>>{};
  auto column = (*handle)->open();
  if (!column) return std::unexpected(SarvikError::io_error(column.error()));
  return column->to_ip_column();
}

Result<std::optional<std::pair<columnar::Column<std::uint64_t>, columnar::ColumnType>>>
FastFieldReaders::u64_lenient_for_type(const std::optional<std::vector<columnar::ColumnType>>& types,
                                       std::string_view name) const {
  using Out = std::optional<std::pair<columnar::Column<std::uint64_t>, columnar::ColumnType>>;
  auto column_name = resolve_field(name);
  if (!column_name) return std::unexpected(column_name.error());
  if (!*column_name) return Out{};
  auto handles = columnar_reader_->read_columns(**column_name);
  if (!handles) return std::unexpected(SarvikError::io_error(handles.error()));
  for (const auto& handle : *handles) {
    // With no type list every handle is tried; otherwise handles of unlisted types are skipped.
    // The first handle that opens as a u64 column is returned with its type. A handle that opens
    // to none is passed over, while an open error ends the search.
    if (types && std::find(types->begin(), types->end(), handle.column_type()) == types->end()) continue;
    auto column = handle.open_u64_lenient();
    if (!column) return std::unexpected(SarvikError::io_error(column.error()));
    if (*column) return Out(std::make_pair(std::move(**column), handle.column_type()));
  }
  return Out{};
}

}  // namespace sarvik
