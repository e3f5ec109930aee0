#pragma once
// `Segment`: an index handle and one segment's meta; opens the segment's files
// by kind through the index's managed directory.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/directory/directory.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/index/segment_meta.hpp"

namespace sarvik {

class Segment {
 public:
  Segment(Index index, SegmentMeta meta) : index_(std::move(index)), meta_(std::move(meta)) {}

  [[nodiscard]] const Index& index() const { return index_; }
  [[nodiscard]] const Schema& schema() const { return index_.schema(); }
  [[nodiscard]] const SegmentMeta& meta() const { return meta_; }
  [[nodiscard]] const SegmentId& id() const { return meta_.id(); }

  /// This segment with its meta replaced by `SegmentMeta::with_max_doc`.
  [[nodiscard]] Segment with_max_doc(std::uint32_t max_doc) const;
  /// This segment with `meta` in place of its own.
  [[nodiscard]] Segment with_meta(SegmentMeta meta) const { return Segment(index_, std::move(meta)); }

  /// The file name of `kind` (`SegmentMeta::relative_path`).
  [[nodiscard]] std::filesystem::path relative_path(SegmentFileKind kind) const { return meta_.relative_path(kind); }
  /// The body of the kind's file, footer checked and removed.
  [[nodiscard]] std::expected<common::FileSlice, OpenReadError> open_read(SegmentFileKind kind) const;
  /// A new managed file of that kind; an existing file is `FileAlreadyExists`.
  [[nodiscard]] std::expected<WritePtr, OpenWriteError> open_write(SegmentFileKind kind) const;

 private:
  Index index_;
  SegmentMeta meta_;
};

}  // namespace sarvik
