#pragma once
// `merge_columnar`: merges several columnar files into one under a row
// order. Columns of one name merge within one type category (the three
// numerical types merge with each other); text and byte dictionaries are
// merged and their term ordinals remapped, terms used only by removed rows
// left out. The output has the columnar file layout of columnar_serializer.hpp.

#include <memory>
#include <span>
#include <string>

#include "sarvik/columnar/column_type.hpp"
#include "sarvik/columnar/merge/merge_row_order.hpp"
#include "sarvik/columnar/reader/columnar_reader.hpp"
#include "sarvik/common/io_error.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::columnar {

/// Two required columns of one name with two numerical types (kind invalid input).
inline constexpr const char* kRequiredColumnConflictMessage =
    "Required column conflicts with another required column of the same type category.";
/// A row order that does not fit the inputs (kind invalid input).
inline constexpr const char* kRowOrderMismatchMessage = "merge row order does not match the merged columnar files";

/// A column the output must hold, written even when no input has it.
struct RequiredColumn {
  std::string name;
  ColumnType type;
};

/// Writes the merge of `readers` (in input order) into `output`: one column
/// per (name, type category) that holds a value after the merge, plus every
/// required column, rows in the order `row_order` gives.
///
/// Errors (the output is then incomplete and must be discarded):
/// - invalid input "Required column conflicts with another required column
///   of the same type category."; "Cannot coerce column of type `{:?}` to
///   `{:?}`"; an empty text when a numerical column cannot be held by the
///   merged type (a U64 column of maximum 2^63 or more as I64, an I64 column
///   with a negative minimum as U64, F64 as I64 or U64);
/// - invalid input "merge row order does not match the merged columnar
///   files": cumulative rows that are not the inputs' running row counts, an
///   alive bit set list of another length than the inputs, a source outside
///   its input, a row named twice, not alive, or an alive row not named, or
///   more than 2^32 - 1 output rows;
/// - invalid input "key may not contain the 0 byte" for a required name with it;
/// - invalid data "Corrupted columnar data" for an input whose columns do not
///   fit its row count, whose offsets, ordinals or dictionary are
///   inconsistent, or whose column names hold the byte 0;
/// - errors of opening the inputs' directories and columns, of their
///   dictionaries and of the output writer, unchanged.
[[nodiscard]] common::IoResult<void> merge_columnar(std::span<const std::shared_ptr<const ColumnarReader>> readers,
                                                    std::span<const RequiredColumn> required_columns,
                                                    MergeRowOrder row_order, common::Write& output);

}  // namespace sarvik::columnar
