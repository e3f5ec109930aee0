// Fuzz target: a segment's ".del" body opened as the segment reader opens it
// (for the document count its header claims, and for one more), then walked.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sarvik/fastfield/alive_bitset.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t claimed = 0;
  if (size >= 4) std::memcpy(&claimed, data, 4);
  for (const std::uint32_t max_doc : {claimed, claimed + 1}) {
    auto set = sarvik::AliveBitSet::open(sarvik::common::OwnedBytes(std::vector<std::uint8_t>(data, data + size)),
                                         max_doc);
    if (!set) continue;
    std::uint64_t alive = 0;
    for (const sarvik::DocId doc : set->iter_alive()) {
      if (doc >= max_doc || !set->is_alive(doc)) std::abort();
      ++alive;
    }
    if (alive != set->num_alive_docs() || set->is_alive(max_doc)) std::abort();
    const sarvik::AliveBitSet both = sarvik::intersect_alive_bitsets(*set, *set);
    if (both.num_alive_docs() != alive) std::abort();
  }
  return 0;
}
