#pragma once
// Typed column views: `Column<T>` (a column index and shared values),
// `BytesColumn` / `StrColumn` (a term dictionary and a term-ordinal column),
// and the openers of one column's bytes. Immutable, shared by reference.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sarvik/columnar/column_index/column_index.hpp"
#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/columnar/column_values/monotonic_mapping.hpp"
#include "sarvik/common/datetime.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/ip_addr.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/sstable/dictionary.hpp"

namespace sarvik::columnar {

/// A column: its index maps rows to value rows; the values are shared.
template <class T>
struct Column {
  ColumnIndex index;
  SharedColumnValues<T> values;

  /// The number of rows the index covers.
  [[nodiscard]] RowId num_docs() const {
    return std::visit(
        [&](const auto& idx) -> RowId {
          using I = std::decay_t<decltype(idx)>;
          if constexpr (std::is_same_v<I, ColumnIndex::Empty>) {
            return idx.num_docs;
          } else if constexpr (std::is_same_v<I, ColumnIndex::Full>) {
            return values ? values->num_vals() : 0;
          } else {
            return idx.num_rows();
          }
        },
        index.variant());
  }

  /// The first value of `row`, none when it has none.
  [[nodiscard]] std::optional<T> first(RowId row) const {
    const RowRange r = index.value_row_ids(row);
    if (r.start >= r.end) return std::nullopt;
    return values->get_val(r.start);
  }

  /// The values of `row`, in value-row order.
  [[nodiscard]] std::vector<T> values_for_doc(RowId row) const {
    std::vector<T> out;
    const RowRange r = index.value_row_ids(row);
    for (RowId v = r.start; v < r.end; ++v) out.push_back(values->get_val(v));
    return out;
  }

  /// The same index over the order-preserving u64 image of the values.
  [[nodiscard]] Column<std::uint64_t> to_u64_monotonic() const
    requires common::MappableToU64<T>
  {
    if constexpr (std::is_same_v<T, std::uint64_t>) {
      return *this;
    } else {
      return Column<std::uint64_t>{index, to_u64_column<T>(values)};
    }
  }
};

using TermDictionary = sstable::Dictionary<sstable::VoidSSTable>;

/// A dictionary-encoded column: the distinct terms in byte order and, per
/// value row, the term's ordinal (its position in the dictionary).
struct BytesColumn {
  std::shared_ptr<const TermDictionary> dictionary;
  Column<std::uint64_t> ordinals;

  [[nodiscard]] std::uint64_t num_terms() const { return dictionary->num_terms(); }
  /// The term of ordinal `ord`, none past the end; a damaged block gives its error.
  [[nodiscard]] common::IoResult<std::optional<std::vector<std::uint8_t>>> ord_to_bytes(std::uint64_t ord) const;
  /// The terms of `row`, in value-row order.
  [[nodiscard]] common::IoResult<std::vector<std::vector<std::uint8_t>>> terms_for_doc(RowId row) const;
};

/// A `BytesColumn` of UTF-8 terms.
struct StrColumn : BytesColumn {};

/// Column openers: the bytes of one column as written by the columnar
/// writer. Damaged bytes give an input/output error (invalid data or
/// unexpected end of input), never an out-of-bounds read; an index that
/// does not fit the values (non-null rows or end offset other than the
/// number of values, offsets not starting at 0) is invalid data.
template <class T>
[[nodiscard]] common::IoResult<Column<T>> open_column_u64(common::OwnedBytes bytes);
[[nodiscard]] common::IoResult<Column<common::Ipv6Addr>> open_column_u128(common::OwnedBytes bytes);
[[nodiscard]] common::IoResult<Column<std::uint64_t>> open_column_u128_as_compact_u64(common::OwnedBytes bytes);
[[nodiscard]] common::IoResult<BytesColumn> open_column_bytes(common::OwnedBytes bytes);

}  // namespace sarvik::columnar
