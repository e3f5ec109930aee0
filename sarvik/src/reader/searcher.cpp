/*
 * Builds a searcher over a set of segments, each paired with its own document store reader, and
 * fetches stored documents by segment ordinal and doc id. The segment views and store readers sit
 * in two index-aligned vectors, so the segment_ord of a DocAddress picks both. When no executor is
 * given, a single-threaded one is created.
 */
#include "sarvik/reader/searcher.hpp"

#include "sarvik/common/panic.hpp"
#include "sarvik/query/segment_reader_view.hpp"

namespace sarvik {

Searcher::Searcher(Schema schema, std::vector<std::shared_ptr<const SegmentView>> segments,
                   std::vector<std::shared_ptr<const StoreReader>> store_readers,
                   std::shared_ptr<const Executor> executor)
    : SearcherView(std::move(schema), std::move(segments)),
      store_readers_(std::move(store_readers)),
      executor_(executor ? std::move(executor) : std::make_shared<const Executor>(Executor::single_thread())) {}

Result<Searcher> Searcher::from_segment_readers(Schema schema, std::vector<SegmentReader> readers,
                                               std::size_t store_cache_blocks,
                                               std::shared_ptr<const Executor> executor) {
  std::vector<std::shared_ptr<const StoreReader>> stores;
  std::vector<std::shared_ptr<const SegmentView>> segments;
  stores.reserve(readers.size());
  segments.reserve(readers.size());
  // The first store that fails to open aborts the whole build and its error is returned. Each
  // reader is moved into its view, so the vector is left holding moved-from values.
  for (SegmentReader& reader : readers) {
    auto store = reader.store_reader(store_cache_blocks);
    if (!store) return std::unexpected(std::move(store.error()));
    stores.push_back(std::make_shared<const StoreReader>(std::move(*store)));
    segments.push_back(std::make_shared<const SegmentReaderView>(std::move(reader)));
  }
  return Searcher(std::move(schema), std::move(segments), std::move(stores), std::move(executor));
}

Result<SarvikDocument> Searcher::fetch_document(DocAddress address) const {
  (void)segment_reader(address.segment_ord);  // bounds
  if (address.segment_ord >= store_readers_.size() || !store_readers_[address.segment_ord]) {
    return std::unexpected(SarvikError::invalid_argument("No document store for segment " +
                                                         std::to_string(address.segment_ord)));
  }
  return store_readers_[address.segment_ord]->get(address.doc_id);
}

}  // namespace sarvik
