#pragma once
// `SegmentReaderView`: a committed segment's reader seen as the segment a
// weight scores.

#include "sarvik/index/segment_reader.hpp"
#include "sarvik/query/segment_view.hpp"

namespace sarvik {

/// Shares the reader (and its per-field caches); any thread.
class SegmentReaderView final : public SegmentView {
 public:
  explicit SegmentReaderView(SegmentReader reader) : reader_(std::move(reader)) {}

  [[nodiscard]] std::uint32_t max_doc() const override { return reader_.max_doc(); }
  [[nodiscard]] const AliveBitSet* alive_bitset() const override {
    const auto& alive = reader_.alive_bitset();
    return reader_.has_deletes() && alive ? &*alive : nullptr;
  }
  [[nodiscard]] Result<std::shared_ptr<const InvertedIndexReader>> inverted_index(Field field) const override {
    return reader_.inverted_index(field);
  }
  [[nodiscard]] Result<std::optional<FieldNormReader>> fieldnorm_reader(Field field) const override {
    return reader_.fieldnorms_readers().field_reader(field);
  }
  [[nodiscard]] const FastFieldReaders* fast_fields() const override { return &reader_.fast_fields(); }

  [[nodiscard]] const SegmentReader& segment_reader() const { return reader_; }

 private:
  SegmentReader reader_;
};

}  // namespace sarvik
