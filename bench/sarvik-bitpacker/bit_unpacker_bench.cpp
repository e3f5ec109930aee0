// BitUnpacker get and value-range search per width, beside a memcpy of the
// same packed bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "sarvik/bitpacker/bit_packer.hpp"
#include "sarvik/bitpacker/bit_unpacker.hpp"
#include "sarvik/common/write.hpp"

namespace {

using sarvik::bitpacker::BitPacker;
using sarvik::bitpacker::BitUnpacker;

// 1 << 20 gives 1,048,576 values per width; at width 13 the packed buffer is 1,048,576 × 13 / 8 =
// 1,703,936 bytes before whatever close() adds.
constexpr std::uint32_t kNumRows = 1 << 20;

// A 64-bit shift by 64 is undefined, so width 64 takes the all-ones mask directly; for example, w
// = 7 gives (1 << 7) - 1 = 0x7F.
std::uint64_t mask_of(int w) { return w == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << w) - 1; }

// Packs once per width and caches the result, so every benchmark at that width reads identical
// bytes; std::map references stay valid when later widths are inserted.
const std::vector<std::uint8_t>& packed(int width) {
  static std::map<int, std::vector<std::uint8_t>> cache;
  auto it = cache.find(width);
  if (it != cache.end()) return it->second;
  // Seeding with the width makes each width's values the same on every run.
  std::mt19937_64 rng(width);
  sarvik::common::VecWriter w;
  BitPacker packer;
  // Masking keeps each random value within the declared width before it is packed; write and close
  // results are discarded.
  for (std::uint32_t i = 0; i < kNumRows; ++i) (void)packer.write(rng() & mask_of(width), static_cast<std::uint8_t>(width), w);
  (void)packer.close(w);
  return cache.emplace(width, w.take()).first->second;
}

// Decodes every row in index order, summing into `sum` so the loop has an observable result.
void BM_Get(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const auto& data = packed(width);
  const BitUnpacker unpacker(static_cast<std::uint8_t>(width));
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < kNumRows; ++i) sum += unpacker.get(i, data);
    benchmark::DoNotOptimize(sum);
  }
  // Bytes processed is the packed buffer size, the same figure the memcpy baseline reports, so
  // their bytes/s compare directly.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNumRows);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Get)->Arg(1)->Arg(7)->Arg(13)->Arg(32)->Arg(56)->Arg(64);

void BM_GetIdsForValueRange(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const auto& data = packed(width);
  const BitUnpacker unpacker(static_cast<std::uint8_t>(width));
  // About a quarter of the values match.
  const std::uint64_t high = mask_of(width) / 4;
  std::vector<std::uint32_t> hits;
  // Reserving every row up front keeps `hits` from reallocating inside the timed loop.
  hits.reserve(kNumRows);
  for (auto _ : state) {
    unpacker.get_ids_for_value_range(0, high, 3, kNumRows, data, hits);
    benchmark::DoNotOptimize(hits.data());
  }
  // The hits counter comes from the last iteration only.
  state.counters["hits"] = static_cast<double>(hits.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNumRows);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_GetIdsForValueRange)->Arg(1)->Arg(7)->Arg(13)->Arg(32)->Arg(56)->Arg(64);

// Baseline: copying the same packed bytes.
void BM_MemcpyBaseline(benchmark::State& state) {
  // Uses the same cached buffer as the two decode benchmarks at this width.
  const auto& data = packed(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out(data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), data.data(), data.size());
    benchmark::DoNotOptimize(out.data());
    // ClobberMemory makes the copied bytes count as observable, so the memcpy is kept.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNumRows);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_MemcpyBaseline)->Arg(1)->Arg(7)->Arg(13)->Arg(32)->Arg(56)->Arg(64);

}  // namespace
