#include "sarvik/termdict/term_merger.hpp"

#include <algorithm>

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
      }()) {}

bool TermMerger::advance() {
  const auto item = union_.next();
  if (!item) return false;
  current_key_.assign(item->first.begin(), item->first.end());
  current_segment_and_term_ordinals_.clear();
  for (const fst::IndexedValue& v : item->second) current_segment_and_term_ordinals_.emplace_back(v.index, v.value);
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
