#pragma once
// The fast-field side of a segment merge: the columns every merged ".fast"
// file holds (one per fast field of the schema) and `merge_fast_fields`,
// which merges the segments' ".fast" files into the new segment's.

#include <optional>
#include <span>
#include <vector>

#include "sarvik/columnar/column_type.hpp"
#include "sarvik/columnar/merge/columnar_merge.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/core/error.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik {

/// The column type of a fast field: text Str, u64 U64, i64 I64, f64 F64,
/// bool Bool, date DateTime, facet Str, bytes Bytes, IP address IpAddr;
/// none for a field that is not fast and for JSON fields (their columns are
/// named by path).
[[nodiscard]] std::optional<columnar::ColumnType> fast_field_column_type(const FieldEntry& entry);

/// One required column per fast field of `schema`, in schema order.
[[nodiscard]] std::vector<columnar::RequiredColumn> required_columns_for_merge(const Schema& schema);

/// Merges the ".fast" files of the merged segments (bodies without the
/// directory's file footer, in segment order) into `output`, rows in
/// `row_order`: `StackMergeOrder` when every document is kept in segment
/// order (its cumulative rows from the segments' max_doc, checked against
/// the files' row counts; or no entries at all, which stacks the files as
/// they come), else a
/// `ShuffledRowOrder` naming (segment ordinal, document) per new document
/// with each segment's alive bit set. Every failure (a damaged file, a row
/// order that does not fit, the writer's) is `SarvikError::IoError`.
[[nodiscard]] Result<void> merge_fast_fields(const Schema& schema, std::span<const common::FileSlice> fast_files,
                                             columnar::MergeRowOrder row_order, common::Write& output);

}  // namespace sarvik
