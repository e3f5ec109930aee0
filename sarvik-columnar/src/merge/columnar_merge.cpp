/*
 * Merges several columnar inputs into one output under a row order, either stacked (inputs one
 * after another) or shuffled (an explicit source per output row, with alive bitsets).
 * merge_columnar first checks the order against the readers' row counts, yielding a MergeInputs
 * that the merged indexes and values share, then groups every input's columns with the required
 * columns by (name, type category). Each group, in map key order, is opened and checked, loses the
 * columns with no surviving value, gets one merged type, is coerced to it and is written through
 * the serializer. Numeric and IP columns are written here; dictionary columns go to
 * merge_bytes_or_str_column.
 */
#include "sarvik/columnar/merge/columnar_merge.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "column_index_merge.hpp"
#include "merge_inputs.hpp"
#include "merged_values.hpp"
#include "sarvik/columnar/column_values/u128_codec.hpp"
#include "sarvik/columnar/column_values/u64_codec.hpp"
#include "sarvik/columnar/writer/columnar_serializer.hpp"
#include "sarvik/columnar/writer/columnar_writer.hpp"
#include "sarvik/common/panic.hpp"
#include "term_merger.hpp"

namespace sarvik::columnar {

// Each entry is the running row total, e.g. readers of 3 and 5 rows give {3, 8}.
StackMergeOrder StackMergeOrder::stack(std::span<const std::shared_ptr<const ColumnarReader>> readers) {
  StackMergeOrder order;
  order.cumulative_rows.reserve(readers.size());
  // Wraps past 2^32 - 1 rows; merge_columnar then refuses the order.
  RowId total = 0;
  for (const auto& reader : readers) {
    total += reader->row_count();
    order.cumulative_rows.push_back(total);
  }
  return order;
}

namespace {

using common::IoError;
using common::IoErrorKind;
using common::IoResult;
using merge::MergedColumnIndex;
using merge::MergedColumnValues;
using merge::MergeInputs;

IoError invalid_input(std::string message) { return IoError::custom(IoErrorKind::InvalidInput, std::move(message)); }
IoError corrupt() { return IoError::invalid_data(kCorruptColumnMessage); }

// Checks the row order against the inputs' row counts.
IoResult<MergeInputs> check_row_order(std::span<const std::shared_ptr<const ColumnarReader>> readers,
                                      const MergeRowOrder& order) {
  // `inputs.order` points at `order`, so the result is only usable while that order lives;
  // merge_columnar keeps its by-value parameter alive for the whole merge.
  MergeInputs inputs;
  inputs.order = &order;
  for (const auto& reader : readers) inputs.row_counts.push_back(reader->row_count());
  const std::size_t n = readers.size();
  const auto mismatch = [] { return std::unexpected(invalid_input(kRowOrderMismatchMessage)); };
  // The sum is kept in 64 bits, so a total that wrapped in `stack` no longer equals it and the
  // order is refused; counts 3 and 5 must give exactly {3, 8}.
  if (const StackMergeOrder* stack = inputs.stack()) {
    if (stack->cumulative_rows.size() != n) return mismatch();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      total += inputs.row_counts[i];
      if (stack->cumulative_rows[i] != total) return mismatch();
    }
    return inputs;
  }
  const ShuffledRowOrder& shuffled = *inputs.shuffled();
  if (shuffled.alive_bitsets.size() != n) return mismatch();
  // The output's row ids are RowIds, so the number of sources must fit one.
  if (shuffled.row_sources.size() > std::numeric_limits<RowId>::max()) return mismatch();
  // Every source inside its input, alive and named once; every alive row named.
  std::vector<common::BitSet> seen;
  std::vector<std::uint64_t> named(n, 0);
  seen.reserve(n);
  // One bitset per input, sized to its row count, catches a source named twice.
  for (const RowId rows : inputs.row_counts) seen.push_back(common::BitSet::with_max_value(rows));
  for (const RowSource& source : shuffled.row_sources) {
    // Bounds are checked first, so the bitset and row count lookups below stay in range.
    if (source.segment_ordinal >= n || source.row >= inputs.row_counts[source.segment_ordinal]) return mismatch();
    const common::ReadOnlyBitSet* alive = inputs.alive_bitset(source.segment_ordinal);
    if (alive != nullptr && !alive->contains(source.row)) return mismatch();
    common::BitSet& s = seen[source.segment_ordinal];
    if (s.contains(source.row)) return mismatch();
    s.insert(source.row);
    ++named[source.segment_ordinal];
  }
  // Only alive rows inside the input count; as every named source is alive and unique, equal
  // counts mean each alive row is named exactly once, e.g. 4 rows alive at {0, 2} need sources
  // naming rows 0 and 2 of that input once each.
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t alive_rows = inputs.row_counts[i];
    if (const common::ReadOnlyBitSet* alive = inputs.alive_bitset(i)) {
      alive_rows = 0;
      for (const std::uint32_t row : alive->iter()) {
        if (row >= inputs.row_counts[i]) break;
        ++alive_rows;
      }
    }
    if (named[i] != alive_rows) return mismatch();
  }
  return inputs;
}

// The columns of one (name, category) across the inputs.
struct GroupedColumnsHandle {
  // One slot per reader, none where that reader lacks the column; required_type is set only when a
  // required column falls in this group.
  std::vector<std::optional<DynamicColumnHandle>> columns;
  std::optional<ColumnType> required_type;
};

struct GroupedColumns {
  std::vector<std::optional<DynamicColumn>> columns;
  std::optional<ColumnType> required_type;

  // A group with no required type and no column left after opening is skipped entirely.
  [[nodiscard]] bool is_empty() const {
    return !required_type && std::ranges::none_of(columns, [](const auto& c) { return c.has_value(); });
  }
};

using GroupKey = std::pair<std::string, ColumnTypeCategory>;

bool holds_zero_byte(std::string_view name) { return name.find('\0') != std::string_view::npos; }

IoResult<std::map<GroupKey, GroupedColumnsHandle>> group_columns_for_merge(
    std::span<const std::shared_ptr<const ColumnarReader>> readers, std::span<const RequiredColumn> required) {
  std::map<GroupKey, GroupedColumnsHandle> groups;
  // Creates the group on first use with one empty slot per reader.
  const auto group = [&](const std::string& name, ColumnType type) -> GroupedColumnsHandle& {
    auto [it, inserted] = groups.try_emplace(GroupKey{name, category_of(type)});
    if (inserted) it->second.columns.resize(readers.size());
    return it->second;
  };
  // Required columns go first, so two of them landing in one group with different types are
  // refused before any input is read.
  for (const RequiredColumn& column : required) {
    if (holds_zero_byte(column.name)) return std::unexpected(invalid_input(kKeyWithZeroByteMessage));
    GroupedColumnsHandle& g = group(column.name, column.type);
    if (!g.required_type) {
      g.required_type = column.type;
    } else if (*g.required_type != column.type) {
      return std::unexpected(invalid_input(kRequiredColumnConflictMessage));
    }
  }
  for (std::size_t i = 0; i < readers.size(); ++i) {
    auto columns = readers[i]->iter_columns();
    if (!columns) return std::unexpected(columns.error());
    // Should a reader list the same name and category twice, the later handle overwrites the
    // earlier slot.
    for (auto& [name, handle] : *columns) {
      // Our writers never store such a name; it would break the output's key order.
      if (holds_zero_byte(name)) return std::unexpected(corrupt());
      const ColumnType type = handle.column_type();
      group(name, type).columns[i] = std::move(handle);
    }
  }
  // The map orders by name, then category, which is the order the columns are written in.
  return groups;
}

// Opening a column already checked that it covers the file's rows and that
// its index fits its values; the merge reads every value row, so it also
// needs every start offset rising and every ordinal naming a term of the
// dictionary. Everything the merge reads afterwards stays inside the column.
IoResult<void> check_column(const DynamicColumn& column) {
  const RowId num_values = column.num_values();
  const ColumnIndex::Variant& index = column.column_index().variant();
  // A multivalued index's start offsets must never decrease.
  if (const auto* multi = std::get_if<MultivaluedIndex>(&index)) {
    auto offsets = multi->start_index_column->iter();
    RowId previous = 0;
    while (auto offset = offsets->next()) {
      if (*offset < previous) return std::unexpected(corrupt());
      previous = *offset;
    }
  } else if (std::holds_alternative<ColumnIndex::Empty>(index)) {
    return std::unexpected(corrupt());
  }
  // Picks out the BytesColumn part of the variant (bytes or any type derived from it), null for
  // other columns.
  const BytesColumn* bytes = std::visit(
      [](const auto& c) -> const BytesColumn* {
        if constexpr (std::is_base_of_v<BytesColumn, std::decay_t<decltype(c)>>) {
          return &c;
        } else {
          return nullptr;
        }
      },
      column.variant());
  if (bytes != nullptr) {
    // Every term of our dictionaries is used by some value.
    const std::uint64_t num_terms = bytes->num_terms();
    // If every term is used by some value, there can be no more terms than values.
    if (num_terms > num_values) return std::unexpected(corrupt());
    auto ordinals = bytes->ordinals.values->iter();
    // Every ordinal must name a term, so the later lookup in the ordinal mapping stays inside it.
    while (auto ordinal = ordinals->next()) {
      if (*ordinal >= num_terms) return std::unexpected(corrupt());
    }
  }
  return {};
}

// Whether a surviving row of the input holds a value of `column`.
bool has_alive_value(const DynamicColumn& column, const common::ReadOnlyBitSet& alive, RowId row_count) {
  const ColumnIndex::Variant& index = column.column_index().variant();
  // With a Full index every row holds a value, so the answer comes from the first row the alive
  // set yields.
  if (std::holds_alternative<ColumnIndex::Full>(index)) {
    for (const std::uint32_t row : alive.iter()) return row < row_count;
    return false;
  }
  if (const auto* optional = std::get_if<OptionalIndex>(&index)) {
    // Walks only the non-null rows, selecting the k-th one and testing it against the alive set.
    auto cursor = optional->select_cursor();
    for (RowId k = 0; k < optional->num_non_null_rows(); ++k) {
      if (alive.contains(cursor.select(k))) return true;
    }
    return false;
  }
  // Multivalued: every row below row_count is tested for holding a value and surviving.
  if (std::holds_alternative<MultivaluedIndex>(index)) {
    const ColumnIndex& ci = column.column_index();
    for (RowId row = 0; row < row_count; ++row) {
      if (ci.has_value(row) && alive.contains(row)) return true;
    }
  }
  return false;
}

IoResult<GroupedColumns> open_group(const GroupedColumnsHandle& handle, const MergeInputs& inputs) {
  GroupedColumns group;
  group.required_type = handle.required_type;
  group.columns.resize(handle.columns.size());
  for (std::size_t i = 0; i < handle.columns.size(); ++i) {
    // An input without this column keeps an empty slot.
    if (!handle.columns[i]) continue;
    auto column = handle.columns[i]->open();
    if (!column) return std::unexpected(column.error());
    if (auto checked = check_column(*column); !checked) return std::unexpected(checked.error());
    // Columns without values, or whose values all sit in deleted rows, are dropped so they take no
    // part in choosing the merged type.
    if (column->num_values() == 0) continue;
    if (const common::ReadOnlyBitSet* alive = inputs.alive_bitset(i)) {
      if (!has_alive_value(*column, *alive, inputs.row_counts[i])) continue;
    }
    group.columns[i] = std::move(*column);
  }
  return group;
}

ColumnType column_type_after_merge(const GroupedColumns& group) {
  // A required type decides the merged type outright.
  if (group.required_type) return *group.required_type;
  std::optional<ColumnType> single;
  bool several = false;
  // Notes whether the group's columns disagree on their type.
  for (const auto& column : group.columns) {
    if (!column) continue;
    if (single && *single != column->column_type()) several = true;
    single = column->column_type();
  }
  common::check(single.has_value(), "a group that is not empty holds a column");
  if (!several) return *single;
  // Mixed numerical types: I64 if no U64 column reaches the i64 maximum, else U64 if no I64 column
  // is negative, else F64; any F64 column forces F64. I64 [-1, 5] with U64 [0, 10] gives I64; I64
  // [0, 5] with U64 up to 2^63 gives U64.
  bool fits_i64 = true;
  bool fits_u64 = true;
  for (const auto& column : group.columns) {
    if (!column) continue;
    const auto& v = column->variant();
    if (const auto* c = std::get_if<Column<std::int64_t>>(&v)) {
      if (c->values->min_value() < 0 || c->values->max_value() < 0) fits_u64 = false;
    } else if (const auto* c = std::get_if<Column<std::uint64_t>>(&v)) {
      constexpr std::uint64_t kI64Max = std::numeric_limits<std::int64_t>::max();
      if (c->values->min_value() >= kI64Max || c->values->max_value() >= kI64Max) fits_i64 = false;
    } else if (std::holds_alternative<Column<double>>(v)) {
      fits_i64 = false;
      fits_u64 = false;
    } else {
      common::panic("All columns re required to be numerical");
    }
  }
  if (fits_i64) return ColumnType::I64;
  return fits_u64 ? ColumnType::U64 : ColumnType::F64;
}

IoResult<void> coerce_columns(ColumnType type, std::vector<std::optional<DynamicColumn>>& columns) {
  // A numerical merged type converts each column to it; a failed conversion ends the merge with an
  // error.
  if (const auto numerical = numerical_type_of(type)) {
    for (auto& column : columns) {
      if (!column) continue;
      auto coerced = column->coerce_numerical(*numerical);
      if (!coerced) return std::unexpected(invalid_input(""));
      column = std::move(*coerced);
    }
    return {};
  }
  // Any other type must already match every column exactly.
  for (const auto& column : columns) {
    if (column && column->column_type() != type) {
      return std::unexpected(invalid_input("Cannot coerce column of type `" +
                                           std::string(column_type_name(column->column_type())) + "` to `" +
                                           std::string(column_type_name(type)) + "`"));
    }
  }
  return {};
}

// Writes the low 32 bits little-endian, e.g. 0x01020304 becomes 04 03 02 01; higher bits are
// dropped.
IoResult<void> write_u32(common::Write& out, std::uint64_t v) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return out.write_all(b);
}

// The merged column would hold more values than a u32 value row can address.
IoResult<void> check_value_count(const std::vector<std::optional<DynamicColumn>>& columns) {
  // Summed in 64 bits, so the total itself cannot wrap before the check.
  std::uint64_t total = 0;
  for (const auto& column : columns) {
    if (column) total += column->num_values();
  }
  if (total > std::numeric_limits<RowId>::max()) return std::unexpected(invalid_input(kRowOrderMismatchMessage));
  return {};
}

// An Empty index covering every row of the input, used where the input gives no column, so the
// merged index still accounts for its rows.
ColumnIndex empty_index(const MergeInputs& inputs, std::size_t input) {
  return ColumnIndex(ColumnIndex::Empty{inputs.row_counts[input]});
}

// A column of values of type T: the merged index, then the values through
// `write_values` (given the merged values), then the index's length. `to_column`
// opens an input's column as T, none where it has no such column.
template <class T, class ToColumn, class WriteValues>
IoResult<void> write_merged_column(const std::vector<std::optional<DynamicColumn>>& columns, const MergeInputs& inputs,
                                   common::Write& out, ToColumn to_column, WriteValues write_values) {
  // `indexes` and `values` must outlive the MergedColumnIndex and MergedColumnValues built below,
  // since both borrow them.
  std::vector<ColumnIndex> indexes;
  std::vector<SharedColumnValues<T>> values(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::optional<Column<T>> column;
    // `to_column` may yield none even for a present column, which then gets an Empty index.
    if (columns[i]) column = to_column(*columns[i]);
    if (column) {
      indexes.push_back(column->index);
      values[i] = column->values;
    } else {
      indexes.push_back(empty_index(inputs, i));
    }
  }
  const MergedColumnIndex index(std::move(indexes), inputs);
  // The index goes out first; its length is only written after the values, at the end of the
  // column.
  auto index_len = serialize_column_index(index.serializable(), out);
  if (!index_len) return std::unexpected(index_len.error());
  if (auto r = write_values(MergedColumnValues<T>(index.indexes(), values, inputs)); !r) return r;
  return write_u32(out, *index_len);
}

IoResult<void> write_numeric_column(const std::vector<std::optional<DynamicColumn>>& columns,
                                    const MergeInputs& inputs, common::Write& out) {
  // I64, U64, F64, Bool and DateTime all go through the u64 monotonic mapping and the shared u64
  // codecs.
  return write_merged_column<std::uint64_t>(
      columns, inputs, out, [](const DynamicColumn& column) { return column.to_u64_monotonic(); },
      [&](const MergedColumnValues<std::uint64_t>& merged) {
        return serialize_u64_based_column_values(merged, kColumnValuesCodecs, out);
      });
}

IoResult<void> write_ip_column(const std::vector<std::optional<DynamicColumn>>& columns, const MergeInputs& inputs,
                               common::Write& out) {
  return write_merged_column<common::Ipv6Addr>(
      columns, inputs, out, [](const DynamicColumn& column) { return column.to_ip_column(); },
      [&](const MergedColumnValues<common::Ipv6Addr>& merged) { return serialize_column_values_u128(merged, out); });
}

IoResult<void> write_dictionary_column(const std::vector<std::optional<DynamicColumn>>& columns,
                                       const MergeInputs& inputs, common::Write& out) {
  // The ordinals' index is the column's index; an input without a bytes column gets an Empty index
  // and a null pointer.
  std::vector<ColumnIndex> indexes;
  std::vector<const BytesColumn*> bytes_columns(columns.size(), nullptr);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const BytesColumn* column = nullptr;
    if (columns[i]) {
      std::visit(
          [&](const auto& c) {
            if constexpr (std::is_base_of_v<BytesColumn, std::decay_t<decltype(c)>>) column = &c;
          },
          columns[i]->variant());
    }
    bytes_columns[i] = column;
    indexes.push_back(column != nullptr ? column->ordinals.index : empty_index(inputs, i));
  }
  const MergedColumnIndex index(std::move(indexes), inputs);
  return merge::merge_bytes_or_str_column(index, bytes_columns, inputs, out);
}

}  // namespace

IoResult<void> merge_columnar(std::span<const std::shared_ptr<const ColumnarReader>> readers,
                              std::span<const RequiredColumn> required_columns, MergeRowOrder row_order,
                              common::Write& output) {
  // The order is checked before anything is written, so a refused order leaves the output
  // untouched.
  auto inputs = check_row_order(readers, row_order);
  if (!inputs) return std::unexpected(inputs.error());
  auto groups = group_columns_for_merge(readers, required_columns);
  if (!groups) return std::unexpected(groups.error());

  ColumnarSerializer serializer(output);
  for (const auto& [key, handle] : *groups) {
    // Groups are opened one at a time, so only one group's columns are open at once.
    auto group = open_group(handle, *inputs);
    if (!group) return std::unexpected(group.error());
    if (group->is_empty()) continue;
    const ColumnType type = column_type_after_merge(*group);
    if (auto r = coerce_columns(type, group->columns); !r) return r;
    if (auto r = check_value_count(group->columns); !r) return r;
    // A column is only started once its type is settled and its value count fits.
    ColumnSerializer column = serializer.start_column(key.first, type);
    IoResult<void> written;
    switch (type) {
      case ColumnType::I64:
      case ColumnType::U64:
      case ColumnType::F64:
      case ColumnType::Bool:
      case ColumnType::DateTime: written = write_numeric_column(group->columns, *inputs, column); break;
      case ColumnType::IpAddr: written = write_ip_column(group->columns, *inputs, column); break;
      case ColumnType::Bytes:
      case ColumnType::Str: written = write_dictionary_column(group->columns, *inputs, column); break;
    }
    if (!written) return written;
    if (auto r = column.finalize(); !r) return r;
  }
  // The output's row count comes from the row order, not from the inputs' totals.
  return serializer.finalize(inputs->num_rows());
}

}  // namespace sarvik::columnar
