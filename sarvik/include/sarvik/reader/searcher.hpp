#pragma once
// `Searcher`: a point-in-time, read-only view of a set of segments: runs a
// query with a collector over all of them (one weight, BM25 statistics over
// every segment), gives document frequencies and fetches stored documents.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sarvik/collector/top_docs.hpp"
#include "sarvik/index/segment_reader.hpp"
#include "sarvik/query/query.hpp"
#include "sarvik/query/searcher_view.hpp"
#include "sarvik/reader/executor.hpp"
#include "sarvik/schema/document/sarvik_document.hpp"
#include "sarvik/store/store_reader.hpp"

namespace sarvik {

/// Cheap to copy (copies share everything); never changes; any thread.
class Searcher : public SearcherView {
 public:
  /// One store reader per segment (none for a segment read without its
  /// documents); `executor` runs the segments' collection (null: the
  /// calling thread).
  Searcher(Schema schema, std::vector<std::shared_ptr<const SegmentView>> segments,
           std::vector<std::shared_ptr<const StoreReader>> store_readers = {},
           std::shared_ptr<const Executor> executor = nullptr);

  /// The searcher of committed segments, in segment order: each segment's
  /// document store opened with a cache of `store_cache_blocks` blocks; the
  /// first store that fails to open is the error.
  [[nodiscard]] static Result<Searcher> from_segment_readers(Schema schema, std::vector<SegmentReader> readers,
                                                             std::size_t store_cache_blocks,
                                                             std::shared_ptr<const Executor> executor = nullptr);

  /// The collector's result over every segment. `C` offers
  /// `requires_scoring`, `collect_segment` and `merge_fruits`.
  template <class C>
  [[nodiscard]] auto search(const Query& query, const C& collector) const
      -> Result<decltype(collector.merge_fruits({}))> {
    using Fruit = typename decltype(collector.collect_segment(std::declval<const Weight&>(), 0,
                                                              std::declval<const SegmentView&>()))::value_type;
    auto weight = query.weight(C::requires_scoring() ? ScoringMode::enabled(*this, *this)
                                                     : ScoringMode::disabled(schema(), this));
    if (!weight) return std::unexpected(std::move(weight.error()));
    std::vector<std::uint32_t> ordinals(segment_readers().size());
    for (std::uint32_t i = 0; i < ordinals.size(); ++i) ordinals[i] = i;
    const Weight& w = **weight;
    auto fruits = executor_->template map<Fruit>(
        [&](std::uint32_t ord) { return collector.collect_segment(w, ord, segment_reader(ord)); },
        std::move(ordinals));
    if (!fruits) return std::unexpected(std::move(fruits.error()));
    return collector.merge_fruits(std::move(*fruits));
  }

  /// The stored document at `address`; an unknown ordinal stops the process,
  /// a segment without a store reader is an `InvalidArgument` error.
  [[nodiscard]] Result<SarvikDocument> fetch_document(DocAddress address) const;

 private:
  std::vector<std::shared_ptr<const StoreReader>> store_readers_;
  std::shared_ptr<const Executor> executor_;
};

}  // namespace sarvik
