// Fuzz target: a transducer opened from file bytes, then read as the term
// dictionary reads it: exact lookups, a stream over all keys and a bounded
// range stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "sarvik/fst/map.hpp"

namespace {

// A few bytes of nodes can honestly spell exponentially many keys, which only
// the footer's count bounds (readers that know a tighter bound apply it, as the
// term dictionary does with its term count): the walks stop after this many keys.
constexpr std::uint64_t kMaxKeys = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fst = sarvik::fst;
  auto map = fst::Map::from_bytes(std::vector<std::uint8_t>(data, data + size));
  if (!map) return 0;

  std::vector<std::vector<std::uint8_t>> keys;  // a few keys met on the way, to look up and bound with
  std::uint64_t count = 0;
  auto all = map->stream();
  while (auto item = all.next()) {
    if (++count > map->len()) std::abort();  // a stream never yields more keys than the footer counts
    if (keys.size() < 16) keys.emplace_back(item->first.begin(), item->first.end());
    if (count == kMaxKeys) break;
  }

  const std::span<const std::uint8_t> input(data, size);
  (void)map->get(std::span<const std::uint8_t>());
  (void)map->get(input.first(std::min<std::size_t>(size, 8)));
  for (const auto& key : keys) (void)map->get(key);

  if (keys.size() >= 2) {
    auto range = map->range().gt(keys.front()).le(keys.back()).into_stream();
    for (std::uint64_t n = 0; n < kMaxKeys && range.next(); ++n) {
    }
  }
  return 0;
}
