/*
 * Opens a columnar file and its columns from raw bytes. ColumnarReader::open_inner checks the
 * trailer and opens the directory, an sstable whose keys are column name, a 0 byte and a type
 * code, and whose values are byte ranges into the column area. read_columns and iter_columns turn
 * directory entries into DynamicColumnHandle objects. A handle reads its slice only when opened
 * and dispatches on its type to open_column_u64, open_column_u128 or open_column_bytes. Each of
 * these splits the bytes by a trailing u32 length into index and values, or into dictionary and
 * ordinal column. DynamicColumn wraps the opened variant and gives type-independent access and
 * numeric coercion.
 */
#include "sarvik/columnar/reader/columnar_reader.hpp"

#include <cstring>
#include <limits>

#include "sarvik/columnar/column_values/u128_codec.hpp"
#include "sarvik/columnar/column_values/u64_codec.hpp"
#include "sarvik/columnar/writer/columnar_serializer.hpp"

namespace sarvik::columnar {

namespace {

common::IoError corrupt_columnar() { return common::IoError::invalid_data(kCorruptColumnMessage); }

// Little-endian read of n bytes, n at most 8; bytes 0x2C 0x01 give 300.
std::uint64_t read_le(const std::uint8_t* p, int n) {
  std::uint64_t x = 0;
  for (int i = 0; i < n; ++i) x |= std::uint64_t{p[i]} << (8 * i);
  return x;
}

// Splits [body][u32 L] into (first L bytes of body, rest of body).
common::IoResult<std::pair<common::OwnedBytes, common::OwnedBytes>> split_by_trailing_len(
    const common::OwnedBytes& bytes) {
  // Fewer than 4 bytes leave no room for the length.
  if (bytes.len() < 4) return std::unexpected(corrupt_columnar());
  const std::size_t body_len = bytes.len() - 4;
  const auto len = static_cast<std::size_t>(read_le(bytes.data() + body_len, 4));
  // L may be 0 (empty first part) or body_len (empty second part); only a length past the body is
  // rejected.
  if (len > body_len) return std::unexpected(corrupt_columnar());
  // The tail holds the 4 length bytes and is dropped.
  auto [body, tail] = bytes.split(body_len);
  return body.split(len);
}

}  // namespace

// Layout is [index][values][u32 index length], the shape write_numeric_values in the writer
// produces. Binding the value count into the index is the last step, and its failure fails the
// open like any earlier step.
template <class T>
common::IoResult<Column<T>> open_column_u64(common::OwnedBytes bytes) {
  auto parts = split_by_trailing_len(bytes);
  if (!parts) return std::unexpected(parts.error());
  auto index = open_column_index(std::move(parts->first));
  if (!index) return std::unexpected(index.error());
  auto values = load_u64_based_column_values<T>(std::move(parts->second));
  if (!values) return std::unexpected(values.error());
  if (auto bound = index->bind_num_values((*values)->num_vals()); !bound) return std::unexpected(bound.error());
  return Column<T>{std::move(*index), std::move(*values)};
}

// One instantiation per type that open_unchecked reads through the u64 codec.
template common::IoResult<Column<std::uint64_t>> open_column_u64(common::OwnedBytes);
template common::IoResult<Column<std::int64_t>> open_column_u64(common::OwnedBytes);
template common::IoResult<Column<double>> open_column_u64(common::OwnedBytes);
template common::IoResult<Column<bool>> open_column_u64(common::OwnedBytes);
template common::IoResult<Column<common::DateTime>> open_column_u64(common::OwnedBytes);

// Same layout as open_column_u64; the values part holds 128-bit IP values.
common::IoResult<Column<common::Ipv6Addr>> open_column_u128(common::OwnedBytes bytes) {
  auto parts = split_by_trailing_len(bytes);
  if (!parts) return std::unexpected(parts.error());
  auto index = open_column_index(std::move(parts->first));
  if (!index) return std::unexpected(index.error());
  auto values = open_u128_mapped(std::move(parts->second));
  if (!values) return std::unexpected(values.error());
  if (auto bound = index->bind_num_values((*values)->num_vals()); !bound) return std::unexpected(bound.error());
  return Column<common::Ipv6Addr>{std::move(*index), std::move(*values)};
}

// Reads an IP column's values as compact u64 codes instead of addresses; open_u64_lenient uses
// this.
common::IoResult<Column<std::uint64_t>> open_column_u128_as_compact_u64(common::OwnedBytes bytes) {
  auto parts = split_by_trailing_len(bytes);
  if (!parts) return std::unexpected(parts.error());
  auto index = open_column_index(std::move(parts->first));
  if (!index) return std::unexpected(index.error());
  auto values = open_u128_as_compact_u64(std::move(parts->second));
  if (!values) return std::unexpected(values.error());
  if (auto bound = index->bind_num_values((*values)->num_vals()); !bound) return std::unexpected(bound.error());
  return Column<std::uint64_t>{std::move(*index), std::move(*values)};
}

// Layout is [dictionary][ordinal column][u32 dictionary length], where the ordinal column is
// itself a u64 column of term ordinals into the dictionary.
common::IoResult<BytesColumn> open_column_bytes(common::OwnedBytes bytes) {
  auto parts = split_by_trailing_len(bytes);
  if (!parts) return std::unexpected(parts.error());
  auto dictionary = TermDictionary::from_bytes(std::move(parts->first));
  if (!dictionary) return std::unexpected(dictionary.error());
  auto ordinals = open_column_u64<std::uint64_t>(std::move(parts->second));
  if (!ordinals) return std::unexpected(ordinals.error());
  return BytesColumn{std::make_shared<const TermDictionary>(std::move(*dictionary)), std::move(*ordinals)};
}

// Streams the dictionary from its first term and counts up to `ord`, so the cost grows with ord.
// An ord at or past num_terms gives an empty optional without reading anything.
common::IoResult<std::optional<std::vector<std::uint8_t>>> BytesColumn::ord_to_bytes(std::uint64_t ord) const {
  if (ord >= dictionary->num_terms()) return std::optional<std::vector<std::uint8_t>>{};
  auto stream = dictionary->range().into_stream();
  if (!stream) return std::unexpected(stream.error());
  std::uint64_t i = 0;
  while (stream->advance()) {
    if (i == ord) return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(stream->key().begin(), stream->key().end()));
    ++i;
  }
  // A stream that stopped on an error reports it; a stream that simply ended early gives an empty
  // optional.
  if (stream->error()) return std::unexpected(*stream->error());
  return std::optional<std::vector<std::uint8_t>>{};
}

common::IoResult<std::vector<std::vector<std::uint8_t>>> BytesColumn::terms_for_doc(RowId row) const {
  std::vector<std::vector<std::uint8_t>> out;
  for (const std::uint64_t ord : ordinals.values_for_doc(row)) {
    auto term = ord_to_bytes(ord);
    if (!term) return std::unexpected(term.error());
    // An ordinal without a term means the ordinal column and the dictionary disagree.
    if (!*term) return std::unexpected(corrupt_columnar());
    out.push_back(std::move(**term));
  }
  return out;
}

ColumnType DynamicColumn::column_type() const {
  // Indexed by the variant's alternative index, so this order must match the order of the
  // alternatives in column_.
  static constexpr ColumnType kTypes[] = {ColumnType::Bool,   ColumnType::I64,      ColumnType::U64,   ColumnType::F64,
                                          ColumnType::IpAddr, ColumnType::DateTime, ColumnType::Bytes, ColumnType::Str};
  return kTypes[column_.index()];
}

const ColumnIndex& DynamicColumn::column_index() const {
  return std::visit(
      [](const auto& c) -> const ColumnIndex& {
        // is_base_of also matches types derived from BytesColumn, so every dictionary column
        // answers from its ordinal column.
        if constexpr (std::is_base_of_v<BytesColumn, std::decay_t<decltype(c)>>) {
          return c.ordinals.index;
        } else {
          return c.index;
        }
      },
      column_);
}

RowId DynamicColumn::num_values() const {
  return std::visit(
      [](const auto& c) -> RowId {
        if constexpr (std::is_base_of_v<BytesColumn, std::decay_t<decltype(c)>>) {
          return c.ordinals.values->num_vals();
        } else {
          return c.values->num_vals();
        }
      },
      column_);
}

// Returns the column viewed as `target` when every value fits. An unchanged column is returned if
// it already has that type; otherwise a mapped view is returned that shares the index.
std::optional<DynamicColumn> DynamicColumn::coerce_numerical(NumericalType target) const {
  switch (target) {
    case NumericalType::I64:
      if (std::holds_alternative<Column<std::int64_t>>(column_)) return *this;
      if (const auto* c = std::get_if<Column<std::uint64_t>>(&column_)) {
        // A u64 column fits I64 only when its max is below 2^63; a max of 2^63 would wrap
        // negative.
        if (c->values->max_value() >= (std::uint64_t{1} << 63)) return std::nullopt;
        return DynamicColumn(Column<std::int64_t>{c->index, map_column<MapU64ToI64>(c->values)});
      }
      return std::nullopt;
    case NumericalType::U64:
      if (std::holds_alternative<Column<std::uint64_t>>(column_)) return *this;
      if (const auto* c = std::get_if<Column<std::int64_t>>(&column_)) {
        // An i64 column fits U64 only when it has no negative value.
        if (c->values->min_value() < 0) return std::nullopt;
        return DynamicColumn(Column<std::uint64_t>{c->index, map_column<MapI64ToU64>(c->values)});
      }
      return std::nullopt;
    case NumericalType::F64:
      if (std::holds_alternative<Column<double>>(column_)) return *this;
      // Both integer types convert to F64 without a range check.
      if (const auto* c = std::get_if<Column<std::int64_t>>(&column_)) {
        return DynamicColumn(Column<double>{c->index, map_column<MapI64ToF64>(c->values)});
      }
      if (const auto* c = std::get_if<Column<std::uint64_t>>(&column_)) {
        return DynamicColumn(Column<double>{c->index, map_column<MapU64ToF64>(c->values)});
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Column<common::Ipv6Addr>> DynamicColumn::to_ip_column() const {
  if (const auto* c = std::get_if<Column<common::Ipv6Addr>>(&column_)) return *c;
  return std::nullopt;
}

std::optional<Column<std::uint64_t>> DynamicColumn::to_u64_monotonic() const {
  return std::visit(
      [](const auto& c) -> std::optional<Column<std::uint64_t>> {
        using C = std::decay_t<decltype(c)>;
        // Dictionary and IP columns have no monotonic u64 view.
        if constexpr (std::is_base_of_v<BytesColumn, C> || std::is_same_v<C, Column<common::Ipv6Addr>>) {
          return std::nullopt;
        } else {
          return c.to_u64_monotonic();
        }
      },
      column_);
}

common::IoResult<DynamicColumn> DynamicColumnHandle::open() const {
  auto column = open_unchecked();
  if (!column) return column;
  // The row count the index derives from the value count must equal the file's row count; a
  // mismatch is treated as corruption.
  if (column->column_index().num_rows(column->num_values()) != num_rows_) return std::unexpected(corrupt_columnar());
  return column;
}

common::IoResult<DynamicColumn> DynamicColumnHandle::open_unchecked() const {
  auto bytes = file_slice_.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  // Turns any typed IoResult into an IoResult<DynamicColumn> and passes errors through.
  const auto wrap = [](auto result) -> common::IoResult<DynamicColumn> {
    if (!result) return std::unexpected(result.error());
    return DynamicColumn(std::move(*result));
  };
  switch (column_type_) {
    case ColumnType::I64: return wrap(open_column_u64<std::int64_t>(std::move(*bytes)));
    case ColumnType::U64: return wrap(open_column_u64<std::uint64_t>(std::move(*bytes)));
    case ColumnType::F64: return wrap(open_column_u64<double>(std::move(*bytes)));
    case ColumnType::Bool: return wrap(open_column_u64<bool>(std::move(*bytes)));
    case ColumnType::DateTime: return wrap(open_column_u64<common::DateTime>(std::move(*bytes)));
    case ColumnType::IpAddr: return wrap(open_column_u128(std::move(*bytes)));
    case ColumnType::Bytes: return wrap(open_column_bytes(std::move(*bytes)));
    // Str is opened exactly like Bytes and differs only in its wrapper type.
    case ColumnType::Str: {
      auto column = open_column_bytes(std::move(*bytes));
      if (!column) return std::unexpected(column.error());
      return DynamicColumn(StrColumn{std::move(*column)});
    }
  }
  // Reached only for a column_type_ outside the enumerators.
  return std::unexpected(corrupt_columnar());
}

// Opens any column as raw u64 values without typed decoding. Numeric, bool and datetime columns
// give their stored u64 codes, dictionary columns their term-ordinal column, and IP columns their
// compact codes. On success the optional is always filled.
common::IoResult<std::optional<Column<std::uint64_t>>> DynamicColumnHandle::open_u64_lenient() const {
  auto bytes = file_slice_.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  // Starts as a corruption error, so a type the switch does not match fails.
  common::IoResult<Column<std::uint64_t>> column = std::unexpected(corrupt_columnar());
  switch (column_type_) {
    case ColumnType::I64:
    case ColumnType::U64:
    case ColumnType::F64:
    case ColumnType::Bool:
    case ColumnType::DateTime: column = open_column_u64<std::uint64_t>(std::move(*bytes)); break;
    case ColumnType::Bytes:
    case ColumnType::Str: {
      auto b = open_column_bytes(std::move(*bytes));
      if (!b) return std::unexpected(b.error());
      column = std::move(b->ordinals);
      break;
    }
    case ColumnType::IpAddr: column = open_column_u128_as_compact_u64(std::move(*bytes)); break;
  }
  if (!column) return std::unexpected(column.error());
  // Same row-count check as open.
  if (column->index.num_rows(column->values->num_vals()) != num_rows_) return std::unexpected(corrupt_columnar());
  return std::optional<Column<std::uint64_t>>(std::move(*column));
}

common::IoResult<ColumnarReader> ColumnarReader::open_inner(const common::FileSlice& file) {
  // The trailer is u64 directory length, u32 row count and the 8-byte footer; the footer is
  // compared at offset 12.
  if (file.len() < kColumnarTrailerLen) return std::unexpected(common::IoError::invalid_data(kInvalidDataMessage));
  auto [body, trailer_slice] = file.split_from_end(kColumnarTrailerLen);
  auto trailer = trailer_slice.read_bytes();
  if (!trailer) return std::unexpected(trailer.error());
  const std::uint8_t* t = trailer->data();
  const auto foot = footer();
  if (std::memcmp(t + 12, foot.data(), foot.size()) != 0) {
    return std::unexpected(common::IoError::invalid_data(kInvalidDataMessage));
  }
  // The directory sits just before the trailer, and everything before it is the column area, in
  // which the directory's ranges are offsets.
  const std::uint64_t dir_len = read_le(t, 8);
  const auto row_count = static_cast<std::uint32_t>(read_le(t + 8, 4));
  // A directory length past the body is corruption, caught before the split.
  if (dir_len > body.len()) return std::unexpected(corrupt_columnar());
  auto [column_area, directory_slice] = body.split_from_end(static_cast<std::size_t>(dir_len));
  auto directory = sstable::Dictionary<sstable::RangeSSTable>::open(directory_slice);
  if (!directory) return std::unexpected(directory.error());
  return ColumnarReader(std::move(*directory), std::move(column_area), row_count);
}

sstable::StreamerBuilder<sstable::RangeSSTable> ColumnarReader::stream_for_column_range(
    std::string_view column_name) const {
  // Keys are name, 0, type code, so [name\0, name\1) holds every type of exactly this name. For
  // "a", a key starting "ab" falls outside because 'b' sorts above 1.
  std::vector<std::uint8_t> lower(column_name.begin(), column_name.end());
  std::vector<std::uint8_t> upper = lower;
  lower.push_back(0);
  upper.push_back(1);
  auto builder = directory_.range();
  builder.ge(common::ByteSpan(lower)).lt(common::ByteSpan(upper));
  return builder;
}

common::IoResult<DynamicColumnHandle> ColumnarReader::handle_for(common::ByteSpan key,
                                                                 const common::ByteRange& range) const {
  if (key.empty()) return std::unexpected(common::IoError::invalid_data(kEmptyColumnNameMessage));
  // The last key byte is the type code; an empty key has none.
  const std::uint8_t code = key.back();
  const auto type = column_type_from_code(code);
  if (!type) {
    return std::unexpected(common::IoError::invalid_data("Unknown column code `" + std::to_string(code) + "`"));
  }
  // The range must lie inside the column area.
  if (range.start > range.end || range.end > column_area_.len()) return std::unexpected(corrupt_columnar());
  return DynamicColumnHandle(column_area_.slice(range), *type, row_count_);
}

common::IoResult<std::vector<DynamicColumnHandle>> ColumnarReader::read_columns(std::string_view column_name) const {
  auto stream = stream_for_column_range(column_name).into_stream();
  if (!stream) return std::unexpected(stream.error());
  std::vector<DynamicColumnHandle> handles;
  // Yields one handle per type stored under this name, in directory order.
  while (stream->advance()) {
    auto handle = handle_for(stream->key(), stream->value());
    if (!handle) return std::unexpected(handle.error());
    handles.push_back(std::move(*handle));
  }
  // A stream error is returned instead of a shortened list.
  if (stream->error()) return std::unexpected(*stream->error());
  return handles;
}

common::IoResult<std::vector<std::pair<std::string, DynamicColumnHandle>>> ColumnarReader::iter_columns() const {
  auto stream = directory_.range().into_stream();
  if (!stream) return std::unexpected(stream.error());
  std::vector<std::pair<std::string, DynamicColumnHandle>> out;
  while (stream->advance()) {
    const common::ByteSpan key = stream->key();
    // Each key must end with the 0 separator and a type byte; the name is the key without those
    // two bytes.
    if (key.size() < 2 || key[key.size() - 2] != 0) return std::unexpected(corrupt_columnar());
    auto handle = handle_for(key, stream->value());
    if (!handle) return std::unexpected(handle.error());
    out.emplace_back(std::string(key.begin(), key.end() - 2), std::move(*handle));
  }
  if (stream->error()) return std::unexpected(*stream->error());
  return out;
}

}  // namespace sarvik::columnar
