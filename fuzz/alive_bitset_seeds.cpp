// Seeds of the alive bit set target: ".del" bodies written by `BitSet::serialize`.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/common/bitset.hpp"
#include "sarvik/common/write.hpp"
#include "seeds.hpp"

namespace {

namespace common = sarvik::common;

// Starts from a set holding every doc up to max_doc and removes each listed one, so the body reads
// back with those docs dead; a failed serialize aborts seed making instead of adding a broken
// seed.
std::vector<std::uint8_t> del_file(std::uint32_t max_doc, const std::vector<std::uint32_t>& deleted) {
  auto bits = common::BitSet::with_max_value_and_full(max_doc);
  for (const std::uint32_t doc : deleted) bits.remove(doc);
  common::VecWriter out;
  if (!bits.serialize(out)) std::abort();
  return out.take();
}

void make(corvel::fuzz::SeedSink& sink) {
  // Covers zero docs, a few deletions among ten, deletions 0, 64 and 127 at both ends of the range
  // and on a multiple of 64, and a larger sparse case.
  sink.add("empty_segment", del_file(0, {}));
  sink.add("ten_docs", del_file(10, {3, 7}));
  sink.add("whole_words", del_file(128, {0, 64, 127}));
  sink.add("thousand_docs", del_file(1000, {1, 2, 500, 998}));
}

const corvel::fuzz::SeedRegistration kSeeds("alive_bitset", make);

}  // namespace
