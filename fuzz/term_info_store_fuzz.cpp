// Fuzz target: a term-info store opened from file bytes, then every term info
// read by ordinal (and a few past the end), as dictionary lookups read them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/termdict/term_info_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto store = sarvik::TermInfoStore::open(sarvik::common::FileSlice(std::vector<std::uint8_t>(data, data + size)));
  if (!store) return 0;
  const std::uint64_t n = store->num_terms();
  for (std::uint64_t ord = 0; ord < std::min<std::uint64_t>(n, 4096); ++ord) (void)store->get(ord);
  for (std::uint64_t ord : {n, n + 1, n + 256, ~std::uint64_t{0}}) (void)store->get(ord);
  return 0;
}
