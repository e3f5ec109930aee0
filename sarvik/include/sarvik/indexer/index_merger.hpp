#pragma once
// `IndexMerger`: writes one new segment holding the live documents of several
// segments: field norms, postings with their term dictionaries, stored
// documents and fast fields, deleted documents left out. Segments follow one
// another, unless the index is sorted and their sort values overlap: then
// their documents are interleaved by the sort field.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "sarvik/core/error.hpp"
#include "sarvik/fastfield/alive_bitset.hpp"
#include "sarvik/index/index_meta.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/index/segment_reader.hpp"
#include "sarvik/indexer/segment_serializer.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik {

class IndexMerger {
 public:
  /// The sort field of one segment: every document's first value as an
  /// order-preserving u64 (0 for a document without one) and the column's
  /// extremes.
  struct SortFieldValues {
    std::vector<std::uint64_t> values;
    std::uint64_t min_value = 0;
    std::uint64_t max_value = 0;
  };

  /// `open_with_custom_alive_set` with no custom alive set for any segment.
  [[nodiscard]] static Result<IndexMerger> open(Schema schema, IndexSettings settings, std::vector<Segment> segments);

  /// Opens a reader on each of `segments` whose meta counts alive documents
  /// (the others are skipped, whatever their custom set holds). A reader's
  /// alive documents are those its ".del" file keeps and, when `alive_sets`
  /// gives a set for its segment, that set keeps too. `alive_sets` holds one
  /// entry per segment, each set over the segment's `max_doc` documents (a
  /// skipped segment's set too): otherwise `InvalidArgument`, before any
  /// segment is opened. A segment that cannot be read gives its reader's
  /// error. When the index is sorted, the readers are ordered by their
  /// smallest sort value (stably, in the sort direction); a sort field not in
  /// the schema is `FieldNotFound`, one that is not fast `InvalidArgument`
  /// "Field <name> is not configured as fast field", one without a column in
  /// a segment `SchemaError` "Fast field not available: '<name>'". More than
  /// 2^31 - 1 alive documents in all is `InvalidArgument`.
  [[nodiscard]] static Result<IndexMerger> open_with_custom_alive_set(
      Schema schema, IndexSettings settings, std::vector<Segment> segments,
      std::vector<std::optional<AliveBitSet>> alive_sets);

  /// Writes the merged segment through `serializer` and closes it; answers
  /// the merged document count (the live documents of every segment).
  /// Order: field norms, postings, stored documents, fast fields.
  /// When `stop` is given and becomes true (the segment updater was killed),
  /// the merge gives up between steps and every 1,024 terms or documents
  /// with `SystemError` "Segment updater killed". After any failure the
  /// files written so far stay unfinished: removing them is the caller's.
  [[nodiscard]] Result<std::uint32_t> write(SegmentSerializer serializer,
                                            const std::atomic<bool>* stop = nullptr) &&;

 private:
  IndexMerger(Schema schema, IndexSettings settings, std::vector<SegmentReader> readers,
              std::vector<SortFieldValues> sort_values)
      : schema_(std::move(schema)),
        settings_(std::move(settings)),
        readers_(std::move(readers)),
        sort_values_(std::move(sort_values)) {}

  Schema schema_;
  IndexSettings settings_;
  std::vector<SegmentReader> readers_;
  // Per reader, when the index is sorted: its documents' sort values.
  std::vector<SortFieldValues> sort_values_;
};

}  // namespace sarvik
