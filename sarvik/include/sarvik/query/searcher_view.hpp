#pragma once
// `SearcherView`: the schema and segments of one search, and the BM25
// statistics summed over them. The searcher is one; queries see only this.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sarvik/postings/bm25_weight.hpp"
#include "sarvik/query/segment_view.hpp"
#include "sarvik/schema/schema.hpp"

namespace sarvik {

/// Immutable; copies share the segments; any thread.
class SearcherView : public Bm25StatisticsProvider {
 public:
  SearcherView(Schema schema, std::vector<std::shared_ptr<const SegmentView>> segment_readers)
      : schema_(std::move(schema)), segment_readers_(std::move(segment_readers)) {}

  [[nodiscard]] const Schema& schema() const { return schema_; }
  [[nodiscard]] std::span<const std::shared_ptr<const SegmentView>> segment_readers() const {
    return segment_readers_;
  }
  /// The segment at `segment_ord`; an ordinal past the end stops the process.
  [[nodiscard]] const SegmentView& segment_reader(std::uint32_t segment_ord) const;

  /// Documents of all segments whose postings hold `term` (deleted ones counted).
  [[nodiscard]] Result<std::uint64_t> doc_freq(const Term& term) const override;
  /// Sum of the segments' token counts of `field`.
  [[nodiscard]] Result<std::uint64_t> total_num_tokens(Field field) const override;
  /// Sum of the segments' document counts, deleted ones included.
  [[nodiscard]] Result<std::uint64_t> total_num_docs() const override;

 private:
  Schema schema_;
  std::vector<std::shared_ptr<const SegmentView>> segment_readers_;
};

}  // namespace sarvik
