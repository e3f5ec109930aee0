// Seeds of the compact-space target, written by `serialize_column_values_u128`.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sarvik/columnar/column_values/u128_codec.hpp"
#include "sarvik/common/write.hpp"
#include "seeds.hpp"

namespace {

namespace columnar = sarvik::columnar;
using sarvik::common::Ipv6Addr;
using sarvik::common::u128;

// Turns each number into an address and serializes the list, aborting rather than emitting a seed
// that is not a column.
std::vector<std::uint8_t> column(const std::vector<u128>& values) {
  std::vector<Ipv6Addr> addresses;
  for (const u128 v : values) addresses.push_back(Ipv6Addr::from_u128(v));
  sarvik::common::VecWriter out;
  if (!columnar::serialize_column_values_u128(columnar::SliceIterable<Ipv6Addr>(addresses), out)) std::abort();
  return out.take();
}

void make(corvel::fuzz::SeedSink& sink) {
  sink.add("empty", column({}));
  sink.add("one", column({1}));
  // Three values spread across the whole 128-bit range: zero, 2^100 and the maximum.
  sink.add("far_apart", column({0, u128{1} << 100, ~u128{0}}));
  std::vector<u128> clusters;
  for (int i = 0; i < 300; ++i) {
    // Every third i (0, 3, …, 297) adds base (0xFFFF<<32)+0x0A000000 plus i; the other 200 add i*7
    // to 0x20010db8<<96 (i = 1 gives +7). This makes two dense runs that lie far apart.
    clusters.push_back(i % 3 == 0 ? (u128{0xFFFF} << 32) + 0x0A000000 + i : (u128{0x2001'0db8} << 96) + i * 7);
  }
  sink.add("clusters", column(clusters));
}

const corvel::fuzz::SeedRegistration kSeeds("compact_space", make);

}  // namespace
