/*
 * Merges the term streams of several segment dictionaries into one sorted sequence of distinct
 * keys. For each key it records which segments hold it and under which ordinal. The streams are
 * joined through an FST operation builder into a stream heap. dictionaries_ is kept in the same
 * order as the streams, so an IndexedValue's index selects its dictionary. advance validates
 * ordinals per segment before moving to a key, and current_term_infos resolves the current
 * ordinals into term infos.
 */
#include "sarvik/termdict/term_merger.hpp"

#include <algorithm>
#include <string>

namespace sarvik {

TermMerger::TermMerger(std::vector<TermStreamer<>> streams)
    : union_([&] {
        fst::OpBuilder builder;
        dictionaries_.reserve(streams.size());
        for (TermStreamer<>& s : streams) {
          dictionaries_.push_back(s.dictionary_);
          builder.push(std::move(s.stream_));
        }
        return fst::StreamHeap(std::move(builder));
      }()),
      last_ordinals_(dictionaries_.size()) {}

bool TermMerger::advance() {
  // A recorded error is final: every later call returns false.
  if (error_) return false;
  const auto item = union_.next();
  if (!item) return false;
  // Checked before anything changes, so a failed step leaves the current key as it was.
  for (const fst::IndexedValue& v : item->second) {
    const std::optional<TermOrdinal>& last = last_ordinals_[v.index];
    // Keys arrive sorted, so each segment's ordinals must strictly increase.
    if (last && v.value <= *last) {
      error_ = termdict_detail::ordinal_out_of_order(*last, v.value);
      return false;
    }
    if (v.value >= dictionaries_[v.index].num_terms()) {
      error_ = common::IoError::invalid_data("term dictionary corrupted: ordinal " + std::to_string(v.value) +
                                             " past its " + std::to_string(dictionaries_[v.index].num_terms()) +
                                             " terms");
      return false;
    }
  }
  current_key_.assign(item->first.begin(), item->first.end());
  current_segment_and_term_ordinals_.clear();
  for (const fst::IndexedValue& v : item->second) {
    last_ordinals_[v.index] = v.value;
    current_segment_and_term_ordinals_.emplace_back(v.index, v.value);
  }
  // Sorted by segment index, so infos come out in segment order whatever order the heap yields.
  std::sort(current_segment_and_term_ordinals_.begin(), current_segment_and_term_ordinals_.end());
  return true;
}

common::IoResult<std::vector<std::pair<std::size_t, TermInfo>>> TermMerger::current_term_infos() const {
  std::vector<std::pair<std::size_t, TermInfo>> infos;
  infos.reserve(current_segment_and_term_ordinals_.size());
  for (const auto& [segment, ord] : current_segment_and_term_ordinals_) {
    auto info = dictionaries_[segment].term_info_from_ord(ord);
    if (!info) return std::unexpected(info.error());
    infos.emplace_back(segment, *info);
  }
  return infos;
}

}  // namespace sarvik
