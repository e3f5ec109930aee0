#pragma once
// `IndexMerger`: writes one new segment holding the live documents of several
// segments, in segment order: field norms, postings with their term
// dictionaries, fast fields and stored documents, deleted documents left out.

#include <cstdint>
#include <vector>

#include "sarvik/core/error.hpp"
#include "sarvik/index/index_meta.hpp"
#include "sarvik/index/segment.hpp"
#include "sarvik/index/segment_reader.hpp"
#include "sarvik/indexer/segment_serializer.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik {

class IndexMerger {
 public:
  /// Opens a reader on each of `segments`. A segment that cannot be read
  /// gives its reader's error.
  [[nodiscard]] static Result<IndexMerger> open(Schema schema, IndexSettings settings, std::vector<Segment> segments);

  /// Writes the merged segment through `serializer` and closes it; answers
  /// the merged document count (the live documents of every segment).
  [[nodiscard]] Result<std::uint32_t> write(SegmentSerializer serializer) &&;

 private:
  IndexMerger(Schema schema, IndexSettings settings, std::vector<SegmentReader> readers)
      : schema_(std::move(schema)), settings_(std::move(settings)), readers_(std::move(readers)) {}

  Schema schema_;
  IndexSettings settings_;
  std::vector<SegmentReader> readers_;
};

}  // namespace sarvik
