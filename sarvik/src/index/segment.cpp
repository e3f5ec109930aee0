/*
 * Segment pairs an index with one segment's metadata, turns each segment file kind into that
 * meta's relative path and opens it in the index's directory.
 */
#include "sarvik/index/segment.hpp"

namespace sarvik {

Segment Segment::with_max_doc(std::uint32_t max_doc) const { return Segment(index_, meta_.with_max_doc(max_doc)); }

std::expected<common::FileSlice, OpenReadError> Segment::open_read(SegmentFileKind kind) const {
  return index_.directory().open_read(meta_.relative_path(kind));
}

std::expected<WritePtr, OpenWriteError> Segment::open_write(SegmentFileKind kind) const {
  return index_.directory().open_write(meta_.relative_path(kind));
}

}  // namespace sarvik
