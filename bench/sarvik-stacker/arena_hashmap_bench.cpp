// ArenaHashMap insert and lookup of 1M short keys, beside std::unordered_map
// with the same keys.

#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sarvik/stacker/arena_hashmap.hpp"

namespace {

using sarvik::stacker::ArenaHashMap;

// Keys drawn and inserted or looked up per iteration; every benchmark here reports this count
// times the iterations as items processed.
constexpr std::size_t kNumKeys = 1'000'000;

// 1M short keys (4 to 12 bytes, term-like), about 600k distinct.
const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = [] {
    std::mt19937_64 rng(1);
    std::vector<std::string> out;
    out.reserve(kNumKeys);
    for (std::size_t i = 0; i < kNumKeys; ++i) {
      // The length is 4 plus a remainder below 9, so 4 to 12 bytes; for example, a draw of 17
      // gives 4 + 8 = 12.
      std::string s(4 + rng() % 9, 'a');
      // Ids fall below 900,000 while 1,000,000 keys are drawn, so ids repeat and the same key text
      // recurs.
      const std::uint64_t id = rng() % 900'000;
      // Byte j is a letter chosen by the id shifted right by j * 5 % 40 bits; j = 9 shifts by 45 %
      // 40 = 5, the same as j = 1.
      for (std::size_t j = 0; j < s.size(); ++j) s[j] = static_cast<char>('a' + (id >> (j * 5 % 40)) % 26);
      out.push_back(std::move(s));
    }
    return out;
  }();
  return k;
}

// Borrows the string's bytes as unsigned without copying, so the span stays valid only while `s`
// lives; the keys are static.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

ArenaHashMap build_arena_map() {
  ArenaHashMap map = ArenaHashMap::with_capacity(1 << 16);
  for (const auto& k : keys()) {
    // The callback gets no value on a key's first sight and returns 1, else adds 1, so each key
    // ends mapped to its number of occurrences, as `++map[k]` does below.
    map.mutate_or_create<std::uint32_t>(bytes_of(k), [](std::optional<std::uint32_t> v) { return v ? *v + 1 : 1u; });
  }
  return map;
}

void BM_ArenaHashMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    // The whole build, including its allocations, is timed on each iteration.
    ArenaHashMap map = build_arena_map();
    benchmark::DoNotOptimize(map.len());
    state.counters["distinct"] = static_cast<double>(map.len());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNumKeys));
}
BENCHMARK(BM_ArenaHashMapInsert)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<std::string, std::uint32_t> map;
    map.reserve(1 << 16);
    for (const auto& k : keys()) ++map[k];
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNumKeys));
}
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);

void BM_ArenaHashMapLookup(benchmark::State& state) {
  // Built once before the loop, so only the gets are timed.
  const ArenaHashMap map = build_arena_map();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    // Every key was inserted by the build, so `get` finds each one and the dereference holds; the
    // sum keeps the lookups from being discarded.
    for (const auto& k : keys()) sum += *map.get<std::uint32_t>(bytes_of(k));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNumKeys));
}
BENCHMARK(BM_ArenaHashMapLookup)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, std::uint32_t> map;
  for (const auto& k : keys()) ++map[k];
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& k : keys()) sum += map.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNumKeys));
}
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMillisecond);

}  // namespace
