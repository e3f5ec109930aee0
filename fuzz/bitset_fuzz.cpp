// Fuzz target: the serialized bit set read in place, as readers of alive-doc
// bit sets open it, then walked every way a reader walks it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/common/bitset.hpp"
#include "sarvik/common/owned_bytes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace common = sarvik::common;
  auto set = common::ReadOnlyBitSet::open(common::OwnedBytes(std::vector<std::uint8_t>(data, data + size)));
  if (!set) return 0;
  std::uint64_t seen = 0;
  for (std::uint32_t v : set->iter()) {
    if (!set->contains(v)) std::abort();
    ++seen;
  }
  if (seen != set->len()) std::abort();
  for (std::uint32_t b = 0; b < set->num_buckets(); ++b) (void)set->tinyset(b);
  (void)set->contains(set->max_value());
  auto both = common::intersect_bitsets(*set, *set);
  if (both && both->len() != seen) std::abort();
  return 0;
}
