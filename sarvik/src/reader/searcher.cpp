#include "sarvik/reader/searcher.hpp"

#include "sarvik/common/panic.hpp"

namespace sarvik {

Searcher::Searcher(Schema schema, std::vector<std::shared_ptr<const SegmentView>> segments,
                   std::vector<std::shared_ptr<const StoreReader>> store_readers,
                   std::shared_ptr<const Executor> executor)
    : SearcherView(std::move(schema), std::move(segments)),
      store_readers_(std::move(store_readers)),
      executor_(executor ? std::move(executor) : std::make_shared<const Executor>(Executor::single_thread())) {}

Result<SarvikDocument> Searcher::fetch_document(DocAddress address) const {
  (void)segment_reader(address.segment_ord);  // bounds
  if (address.segment_ord >= store_readers_.size() || !store_readers_[address.segment_ord]) {
    return std::unexpected(SarvikError::invalid_argument("No document store for segment " +
                                                         std::to_string(address.segment_ord)));
  }
  return store_readers_[address.segment_ord]->get(address.doc_id);
}

}  // namespace sarvik
