// Seeds of the bit set target, written by `BitSet::serialize`.

#include <cstdint>
#include <cstdlib>

#include "sarvik/common/bitset.hpp"
#include "sarvik/common/write.hpp"
#include "seeds.hpp"

namespace {

namespace common = sarvik::common;

// Aborts on a failed serialize, so no partial body ever becomes a seed.
std::vector<std::uint8_t> serialized(const common::BitSet& set) {
  common::VecWriter out;
  if (!set.serialize(out)) std::abort();
  return out.take();
}

void make(corvel::fuzz::SeedSink& sink) {
  sink.add("empty", serialized(common::BitSet::with_max_value(0)));
  sink.add("full_100", serialized(common::BitSet::with_max_value_and_full(100)));
  common::BitSet sparse = common::BitSet::with_max_value(1000);
  // 0 and 999 are the ends of the range, while 63 and 64 sit on either side of a multiple of 64.
  for (std::uint32_t v : {0u, 1u, 63u, 64u, 500u, 999u}) sparse.insert(v);
  sink.add("sparse_1000", serialized(sparse));
}

const corvel::fuzz::SeedRegistration kSeeds("bitset", make);

}  // namespace
