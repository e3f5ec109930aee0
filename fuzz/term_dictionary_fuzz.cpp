// Fuzz target: one field's term dictionary entry opened from file bytes (FST,
// term-info store, their lengths, version and dictionary type), then read as
// queries and segment merges read it: lookups, streams with their term infos,
// a bounded stream and the merge of the dictionary with itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/termdict/term_dictionary.hpp"
#include "sarvik/termdict/term_merger.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto dict = sarvik::TermDictionary::open(sarvik::common::FileSlice(std::vector<std::uint8_t>(data, data + size)));
  if (!dict) return 0;

  std::vector<std::vector<std::uint8_t>> keys;
  if (auto all = dict->range().into_stream(); all) {
    while (all->advance()) {
      if (keys.size() < 16) keys.emplace_back(all->key().begin(), all->key().end());
    }
  }
  for (const auto& key : keys) (void)dict->get(key);
  (void)dict->get(std::string_view());
  for (std::uint64_t ord = 0; ord < 4; ++ord) (void)dict->term_info_from_ord(dict->num_terms() - ord);

  if (keys.size() >= 2) {
    if (auto range = dict->range().ge(keys[1]).lt(keys.back()).into_stream(); range) {
      while (range->advance()) {
      }
    }
  }

  std::vector<sarvik::TermStreamer<>> streams;
  for (int i = 0; i < 2; ++i) {
    auto stream = dict->range().into_stream();
    if (!stream) return 0;
    streams.push_back(std::move(*stream));
  }
  sarvik::TermMerger merger(std::move(streams));
  while (merger.advance()) (void)merger.current_term_infos();
  return 0;
}
