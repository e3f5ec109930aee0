#pragma once
// `ColumnIndex`: how a column maps rows (documents) to value rows and back:
// every row one value (Full), at most one (Optional), any number (Multivalued).
//
// Serialized form: [u8 ColumnCardinality][Optional: the optional index
// (optional_index.hpp) | Multivalued: the start offsets as u64 column values
// (u64_codec.hpp), codecs bit-packed or linear | Full: nothing].

#include <algorithm>
#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

#include "sarvik/columnar/column_index/optional_index.hpp"
#include "sarvik/columnar/column_values/column_values.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::columnar {

/// The message of a column or a columnar file whose lengths or ranges do not
/// fit its bytes (kind invalid data).
inline constexpr const char* kCorruptColumnMessage = "Corrupted columnar data";

/// The first byte of a serialized column index.
enum class ColumnCardinality : std::uint8_t {
  Full = 0,
  Optional = 1,
  Multivalued = 2,
};

/// `open_column_index` of no bytes (kind unexpected end of input).
inline constexpr const char* kEmptyColumnIndexMessage = "Failed to deserialize column index. Empty buffer.";
/// `open_column_index` of an unknown cardinality byte (kind invalid data).
inline constexpr const char* kInvalidCardinalityMessage = "Invalid data";

/// Rows with any number of values: the value rows of row r are
/// start_index_column[r] .. start_index_column[r + 1].
struct MultivaluedIndex {
  /// num_rows + 1 start offsets (at least 2).
  SharedColumnValues<RowId> start_index_column;
  /// The number of value rows the offsets point into; offsets read from a
  /// file are held below it, so that a damaged offset never leads past the
  /// values (set when the column's values are opened).
  RowId num_values = std::numeric_limits<RowId>::max();

  [[nodiscard]] RowId num_rows() const { return start_index_column->num_vals() - 1; }
  /// The first value row of `row` (0 <= row <= num_rows), at most num_values.
  [[nodiscard]] RowId start(RowId row) const { return std::min(start_index_column->get_val(row), num_values); }
};

/// Writer input of a column index.
struct SerializableColumnIndex {
  struct Full {};
  struct Optional {
    RowId num_rows;
    /// The rows that have a value, strictly ascending, each below num_rows.
    const Iterable<RowId>& non_null_row_ids;
  };
  struct Multivalued {
    /// num_rows + 1 non-decreasing start offsets: 0, ..., the number of values.
    const Iterable<RowId>& start_offsets;
  };
  std::variant<Full, Optional, Multivalued> index;
};

/// Writes the code byte and the index; returns the number of bytes written
/// (code byte included). Writer errors propagate unchanged.
[[nodiscard]] common::IoResult<std::uint64_t> serialize_column_index(const SerializableColumnIndex& index,
                                                                     common::Write& output);

/// An opened column index; immutable, shares the column's bytes.
class ColumnIndex {
 public:
  /// No row has a value (built by the merge for a segment without the column; never stored).
  struct Empty {
    RowId num_docs = 0;
  };
  struct Full {};
  using Variant = std::variant<Empty, Full, OptionalIndex, MultivaluedIndex>;

  ColumnIndex() : index_(Full{}) {}
  explicit ColumnIndex(Variant index) : index_(std::move(index)) {}

  [[nodiscard]] const Variant& variant() const { return index_; }

  /// Ties an index read from a file to the `num_values` value rows of its
  /// column: an optional index must have that many non-null rows, a
  /// multivalued one must start at 0 and end there, or the column is
  /// corrupt (invalid data). Afterwards no value row past the values is
  /// ever handed out.
  [[nodiscard]] common::IoResult<void> bind_num_values(RowId num_values);
  /// The number of rows the index covers, given the column's number of
  /// value rows (a full index has one value per row).
  [[nodiscard]] RowId num_rows(RowId num_values) const;

  /// Whether `row` has at least one value.
  [[nodiscard]] bool has_value(RowId row) const;
  /// The value rows of `row` (empty when it has none).
  [[nodiscard]] RowRange value_row_ids(RowId row) const;
  /// The value rows of the documents `docs`. For Multivalued the range also
  /// holds the values of document docs.end itself (when it is a row): callers
  /// skip a document that repeats the last one of their previous batch.
  [[nodiscard]] RowRange docid_range_to_rowids(RowRange docs) const;
  /// Rewrites a batch of ascending value rows into the ascending documents
  /// that hold them, each once. `first_doc` is the first document of the
  /// window the batch came from (for Multivalued its first value row must
  /// not be above the batch's first entry).
  void select_batch_in_place(RowId first_doc, std::vector<RowId>& batch) const;

 private:
  Variant index_;
};

/// Opens a serialized column index. No bytes: unexpected end of input
/// "Failed to deserialize column index. Empty buffer."; an unknown code byte:
/// invalid data "Invalid data"; a multivalued index of fewer than 2 start
/// offsets: invalid data; errors of the nested readers propagate.
[[nodiscard]] common::IoResult<ColumnIndex> open_column_index(common::OwnedBytes bytes);

}  // namespace sarvik::columnar
