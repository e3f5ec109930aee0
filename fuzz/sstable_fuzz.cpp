// Fuzz target: a sorted-string table opened from file bytes, as key-only table
// and as table of byte ranges, then streamed whole and over a key range as its
// readers do.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/sstable/dictionary.hpp"
#include "sarvik/sstable/value.hpp"

namespace {

namespace sstable = sarvik::sstable;

template <class S>
void read_table(const std::uint8_t* data, std::size_t size) {
  auto dict = sstable::Dictionary<S>::from_bytes(
      sarvik::common::OwnedBytes(std::vector<std::uint8_t>(data, data + size)));
  if (!dict) return;
  std::vector<std::vector<std::uint8_t>> keys;  // a few keys, to bound a range stream with
  auto all = dict->range().into_stream();
  if (all) {
    while (all->advance()) {
      (void)all->value();
      (void)all->term_ord();
      if (keys.size() < 2 || all->term_ord() % 97 == 0) {
        if (keys.size() == 2) keys.pop_back();
        keys.emplace_back(all->key().begin(), all->key().end());
      }
    }
  }
  if (keys.size() == 2) {
    auto range = dict->range().ge(keys[0]).lt(keys[1]).into_stream();
    if (range) {
      while (range->advance()) (void)range->key();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_table<sstable::VoidSSTable>(data, size);
  read_table<sstable::RangeSSTable>(data, size);
  return 0;
}
