/*
 * Gathers statistics over every segment of a searcher by summing per-segment figures in segment
 * order: term document frequencies, token totals per field, and max_doc. The first error from any
 * segment's inverted index or term dictionary ends the sum and is returned.
 */
#include "sarvik/query/searcher_view.hpp"

#include <string>

#include "sarvik/common/panic.hpp"

namespace sarvik {

const SegmentView& SearcherView::segment_reader(std::uint32_t segment_ord) const {
  // An out-of-range ordinal stops the program through common::panic rather than returning an
  // error.
  if (segment_ord >= segment_readers_.size()) {
    common::panic("index out of bounds: the len is " + std::to_string(segment_readers_.size()) +
                  " but the index is " + std::to_string(segment_ord));
  }
  return *segment_readers_[segment_ord];
}

Result<std::uint64_t> SearcherView::doc_freq(const Term& term) const {
  std::uint64_t sum = 0;
  for (const auto& segment : segment_readers_) {
    auto inverted = segment->inverted_index(term.field());
    if (!inverted) return std::unexpected(std::move(inverted.error()));
    // The term is looked up by its serialized value bytes in the field's term dictionary of this
    // segment.
    auto info = (*inverted)->terms().get(term.serialized_value_bytes());
    if (!info) return std::unexpected(SarvikError(std::move(info.error())));
    // A segment that lacks the term adds nothing, so a term absent everywhere gives 0.
    if (*info) sum += (*info)->doc_freq;
  }
  return sum;
}

Result<std::uint64_t> SearcherView::total_num_tokens(Field field) const {
  std::uint64_t sum = 0;
  for (const auto& segment : segment_readers_) {
    auto inverted = segment->inverted_index(field);
    if (!inverted) return std::unexpected(std::move(inverted.error()));
    sum += (*inverted)->total_num_tokens();
  }
  return sum;
}

Result<std::uint64_t> SearcherView::total_num_docs() const {
  std::uint64_t sum = 0;
  for (const auto& segment : segment_readers_) sum += segment->max_doc();
  return sum;
}

}  // namespace sarvik
