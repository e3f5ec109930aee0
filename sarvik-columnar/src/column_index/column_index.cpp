/*
 * Writes and opens a column's index, which maps each document (row) to the rows of the column's
 * values, and answers per-document queries over it. The serialized form is one cardinality byte
 * and then a payload: nothing for Full, an optional index for Optional, and start offsets coded as
 * u64 column values for Multivalued. After open_column_index, bind_num_values checks the index
 * against the column's value count and, for multivalued indexes, records that count. Every query
 * dispatches with std::visit over the Empty, Full, Optional and Multivalued alternatives.
 */
#include "sarvik/columnar/column_index/column_index.hpp"

#include <algorithm>

#include "sarvik/columnar/column_values/u64_codec.hpp"
#include "sarvik/common/counting_writer.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik::columnar {

using common::IoError;
using common::IoErrorKind;
using common::IoResult;
using common::OwnedBytes;

namespace {

// Merges the given lambdas into one callable, so each std::visit below names one handler per
// alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

/// Start offsets widened to u64 for the u64 codecs.
class WidenedRowIds final : public Iterable<std::uint64_t> {
 public:
  // Holds a reference only, so the wrapped iterable must outlive this object and every iterator it
  // hands out; serialize_column_index builds it as a temporary that lives for the whole call.
  explicit WidenedRowIds(const Iterable<RowId>& inner) : inner_(inner) {}
  BoxedIter<std::uint64_t> boxed_iter() const override { return std::make_unique<Iter>(inner_.boxed_iter()); }

 private:
  class Iter final : public ValueIterator<std::uint64_t> {
   public:
    explicit Iter(BoxedIter<RowId> inner) : inner_(std::move(inner)) {}
    // Forwards each start offset unchanged, widened to u64, and ends when the inner iterator ends.
    std::optional<std::uint64_t> next() override {
      auto v = inner_->next();
      if (!v) return std::nullopt;
      return *v;
    }

   private:
    BoxedIter<RowId> inner_;
  };
  const Iterable<RowId>& inner_;
};

}  // namespace

IoResult<std::uint64_t> serialize_column_index(const SerializableColumnIndex& index, common::Write& output) {
  // Counting here gives the returned length, which includes the cardinality byte written first in
  // every case.
  common::CountingWriter<common::Write*> out(&output);
  return std::visit(
      Overloaded{
          [&](const SerializableColumnIndex::Full&) -> IoResult<std::uint64_t> {
            const auto code = static_cast<std::uint8_t>(ColumnCardinality::Full);
            if (auto r = out.write_all(common::ByteSpan(&code, 1)); !r) return std::unexpected(r.error());
            // A full index has no payload, because value_row_ids maps each row to itself; its
            // length is 1.
            return out.written_bytes();
          },
          [&](const SerializableColumnIndex::Optional& optional) -> IoResult<std::uint64_t> {
            const auto code = static_cast<std::uint8_t>(ColumnCardinality::Optional);
            if (auto r = out.write_all(common::ByteSpan(&code, 1)); !r) return std::unexpected(r.error());
            if (auto r = serialize_optional_index(optional.non_null_row_ids, optional.num_rows, out); !r) {
              return std::unexpected(r.error());
            }
            return out.written_bytes();
          },
          [&](const SerializableColumnIndex::Multivalued& multivalued) -> IoResult<std::uint64_t> {
            const auto code = static_cast<std::uint8_t>(ColumnCardinality::Multivalued);
            if (auto r = out.write_all(common::ByteSpan(&code, 1)); !r) return std::unexpected(r.error());
            // The start offsets use the same u64 codec selection as other column values;
            // open_column_index reads them back with load_u64_based_column_values.
            if (auto r = serialize_u64_based_column_values(WidenedRowIds(multivalued.start_offsets),
                                                           kStartOffsetCodecs, out);
                !r) {
              return std::unexpected(r.error());
            }
            return out.written_bytes();
          },
      },
      index.index);
}

IoResult<ColumnIndex> open_column_index(OwnedBytes bytes) {
  // Every index holds at least its cardinality byte, so zero bytes means truncated data, not an
  // empty column.
  if (bytes.len() == 0) {
    return std::unexpected(IoError::simple_message(IoErrorKind::UnexpectedEof, kEmptyColumnIndexMessage));
  }
  const std::uint8_t code = bytes[0];
  OwnedBytes rest = bytes.slice({1, bytes.len()});
  switch (code) {
    case static_cast<std::uint8_t>(ColumnCardinality::Full):
      // Any bytes after the code are ignored for a full index.
      return ColumnIndex(ColumnIndex::Full{});
    case static_cast<std::uint8_t>(ColumnCardinality::Optional): {
      auto optional = open_optional_index(std::move(rest));
      if (!optional) return std::unexpected(optional.error());
      return ColumnIndex(std::move(*optional));
    }
    case static_cast<std::uint8_t>(ColumnCardinality::Multivalued): {
      auto starts = load_u64_based_column_values<RowId>(std::move(rest));
      if (!starts) return std::unexpected(starts.error());
      // Row r's values run from start(r) to start(r + 1), so fewer than two offsets cannot
      // describe even one row; docid_range_to_rowids computes n - 2 relying on this.
      if ((*starts)->num_vals() < 2) {
        return std::unexpected(IoError::invalid_data("multivalued column index of " +
                                                     std::to_string((*starts)->num_vals()) +
                                                     " start offsets (at least 2 expected)"));
      }
      return ColumnIndex(MultivaluedIndex{std::move(*starts)});
    }
    default:
      // Only the three written codes are accepted; this function never produces the Empty
      // alternative.
      return std::unexpected(IoError::simple_message(IoErrorKind::InvalidData, kInvalidCardinalityMessage));
  }
}

bool ColumnIndex::has_value(RowId row) const {
  return std::visit(Overloaded{
                        [](const Empty&) { return false; },
                        [](const Full&) { return true; },
                        [&](const OptionalIndex& optional) { return optional.contains(row); },
                        [&](const MultivaluedIndex& multi) {
                          // Rows past the offsets report no value instead of reading beyond the
                          // column.
                          if (row >= multi.num_rows()) return false;
                          return multi.start(row) < multi.start(row + 1);
                        },
                    },
                    index_);
}

// Gives a document's half-open range of value rows: the row itself for Full, its rank among
// non-null rows for Optional (the third non-null row reads value 2), and nothing when absent.
RowRange ColumnIndex::value_row_ids(RowId row) const {
  return std::visit(Overloaded{
                        [](const Empty&) { return RowRange{}; },
                        [&](const Full&) { return RowRange{row, row + 1}; },
                        [&](const OptionalIndex& optional) {
                          const auto value_row = optional.rank_if_exists(row);
                          return value_row ? RowRange{*value_row, *value_row + 1} : RowRange{};
                        },
                        [&](const MultivaluedIndex& multi) {
                          if (row >= multi.num_rows()) return RowRange{};
                          const RowId start = multi.start(row);
                          const RowId end = multi.start(row + 1);
                          // Offsets that go down (a damaged column) give an empty range.
                          return RowRange{start, std::max(start, end)};
                        },
                    },
                    index_);
}

RowRange ColumnIndex::docid_range_to_rowids(RowRange docs) const {
  return std::visit(Overloaded{
                        [](const Empty&) { return RowRange{}; },
                        [&](const Full&) { return docs; },
                        [&](const OptionalIndex& optional) {
                          // rank counts non-null rows strictly below a row and gives the total for
                          // rows at or past num_rows, so the range holds exactly the values of
                          // documents in [start, end).
                          return RowRange{optional.rank(docs.start), optional.rank(docs.end)};
                        },
                        [&](const MultivaluedIndex& multi) {
                          // n counts stored offsets. Both reads below are clamped so that they
                          // index at most offset n - 1 and start never passes end; n - 2 does not
                          // wrap because open_column_index requires n >= 2.
                          const RowId n = multi.start_index_column->num_vals();
                          const RowId end = std::min(docs.end, n - 2) + 1;
                          const RowId start = std::min(docs.start, end);
                          const RowId first = multi.start(start);
                          const RowId last = multi.start(end);
                          return RowRange{first, std::max(first, last)};
                        },
                    },
                    index_);
}

// Turns a batch of value row ids, in place, into the documents that own them. For Optional and
// Multivalued the ids must ascend, since both walks only move forward.
void ColumnIndex::select_batch_in_place(RowId first_doc, std::vector<RowId>& batch) const {
  std::visit(Overloaded{
                 [&](const Empty&) { batch.clear(); },
                 [](const Full&) {},
                 [&](const OptionalIndex& optional) {
                   // One cursor serves the whole batch, so each block and mini block is located
                   // once as the ranks grow.
                   auto cursor = optional.select_cursor();
                   for (RowId& value_row : batch) value_row = cursor.select(value_row);
                 },
                 [&](const MultivaluedIndex& multi) {
                   if (batch.empty()) return;
                   // Example: offsets 0,2,2,5 over three documents, first_doc 0, batch [1,3,4].
                   // Value 1 stays in document 0; value 3 advances past document 1, which has no
                   // values, to document 2; value 4 stays there and is dropped as a repeat,
                   // leaving [0,2].
                   const RowId last_row = multi.num_rows() - 1;
                   RowId doc = first_doc;
                   // The walk only moves forward from first_doc, so a first value row below that
                   // document's start would be credited to the wrong document; the check stops
                   // instead.
                   common::check(multi.start(doc) <= batch.front(),
                                 "the window's first value row is not above the batch");
                   std::size_t out = 0;
                   for (std::size_t i = 0; i < batch.size(); ++i) {
                     const RowId value_row = batch[i];
                     // Bounded by the last row, so that a damaged column never reads past its offsets.
                     while (doc < last_row && multi.start(doc + 1) <= value_row) ++doc;
                     // Writing at out never passes reading at i, so compacting in place loses no
                     // unread entry; adjacent values of one document collapse to one entry.
                     if (out == 0 || batch[out - 1] != doc) batch[out++] = doc;
                   }
                   batch.resize(out);
                 },
             },
             index_);
}

// Takes the number of value rows the column holds. An Optional index must have exactly that many
// non-null rows; Multivalued offsets must start at 0 and end at that number. Full and Empty
// indexes are not checked.
IoResult<void> ColumnIndex::bind_num_values(RowId num_values) {
  const auto corrupt = [] { return std::unexpected(IoError::invalid_data(kCorruptColumnMessage)); };
  if (const auto* optional = std::get_if<OptionalIndex>(&index_)) {
    if (optional->num_non_null_rows() != num_values) return corrupt();
  } else if (auto* multi = std::get_if<MultivaluedIndex>(&index_)) {
    const ColumnValues<RowId>& starts = *multi->start_index_column;
    if (starts.get_val(0) != 0 || starts.get_val(starts.num_vals() - 1) != num_values) return corrupt();
    // Stored so that the multivalued index knows its value count from here on.
    multi->num_values = num_values;
  }
  return {};
}

// Full has one value per row, so its row count is the value count passed in; Empty keeps its own
// document count.
RowId ColumnIndex::num_rows(RowId num_values) const {
  return std::visit(Overloaded{
                        [](const Empty& empty) { return empty.num_docs; },
                        [&](const Full&) { return num_values; },
                        [](const OptionalIndex& optional) { return optional.num_rows(); },
                        [](const MultivaluedIndex& multi) { return multi.num_rows(); },
                    },
                    index_);
}

}  // namespace sarvik::columnar
