// Column values of 10M rows in four shapes (sorted, random, linear with
// noise, sparse): codec choice and serialization (bytes per value), random
// get_val, and range searches selecting 1% and 50% of the rows, each beside
// the same work on a plain std::vector<uint64_t> in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "sarvik/columnar/column_values/u64_codec.hpp"
#include "sarvik/common/owned_bytes.hpp"
#include "sarvik/common/write.hpp"

namespace {

using sarvik::columnar::RowId;
using sarvik::columnar::SharedColumnValues;

// Ten million u64 rows are 80 MB as a plain vector, the size each vector baseline works over.
constexpr RowId kNumRows = 10'000'000;
constexpr std::size_t kNumLookups = 1 << 20;

// The shape numbers double as benchmark arguments and as indices into kShapeNames, so
// DenseRange(kSorted, kSparse) runs 0 through 3.
enum Shape : int { kSorted, kRandom, kNoisyLine, kSparse };
const char* const kShapeNames[] = {"sorted", "random", "noisy_line", "sparse"};

// Generates each shape once and caches it; std::map keeps returned references valid when later
// shapes are added.
const std::vector<std::uint64_t>& values_of(int shape) {
  static std::map<int, std::vector<std::uint64_t>> cache;
  auto it = cache.find(shape);
  if (it != cache.end()) return it->second;
  // The seed is shape + 1, so each shape draws its own deterministic sequence.
  std::mt19937_64 rng(shape + 1);
  std::vector<std::uint64_t> v(kNumRows);
  std::uint64_t acc = 1'000'000;
  for (RowId i = 0; i < kNumRows; ++i) {
    switch (shape) {
      case kSorted:  // timestamps: ascending with irregular steps
        // Steps of 0..999 make the sequence non-decreasing, with possible repeats when a step is
        // 0.
        acc += rng() % 1000;
        v[i] = acc;
        break;
      case kRandom:
        // Values fit in 40 bits, up to 2^40 - 1.
        v[i] = rng() & ((1ULL << 40) - 1);
        break;
      case kNoisyLine:
        // Each row adds 12 to the line plus 0..255 of noise; for example, row 10 gives 5,000,120
        // plus the noise.
        v[i] = 5'000'000 + 12ULL * i + (rng() & 0xFF);
        break;
      default:  // sparse: half the rows 0, the others spread over 32 bits
        // When the first draw is even, a second draw supplies a 32-bit value, so only nonzero rows
        // consume two draws.
        v[i] = rng() % 2 == 0 ? rng() & ((1ULL << 32) - 1) : 0;
        break;
    }
  }
  return cache.emplace(shape, std::move(v)).first->second;
}

// Serializes once per shape with the full codec list and aborts on failure, since no dependent
// benchmark can run without the bytes.
const std::vector<std::uint8_t>& bytes_of(int shape) {
  static std::map<int, std::vector<std::uint8_t>> cache;
  auto it = cache.find(shape);
  if (it != cache.end()) return it->second;
  sarvik::common::VecWriter out;
  const auto& values = values_of(shape);
  if (!sarvik::columnar::serialize_u64_based_column_values(
          sarvik::columnar::SliceIterable<std::uint64_t>(values), sarvik::columnar::kColumnValuesCodecs, out)) {
    std::abort();
  }
  return cache.emplace(shape, out.take()).first->second;
}

// Loads from the cached bytes once per shape and returns a copy of the shared handle, so all
// callers use one loaded column.
SharedColumnValues<std::uint64_t> column_of(int shape) {
  static std::map<int, SharedColumnValues<std::uint64_t>> cache;
  auto it = cache.find(shape);
  if (it != cache.end()) return it->second;
  auto column = sarvik::columnar::load_u64_based_column_values<std::uint64_t>(
      sarvik::common::OwnedBytes(bytes_of(shape)));
  if (!column) std::abort();
  return cache.emplace(shape, *column).first->second;
}

// 1,048,576 row ids under a fixed seed, shared by both get benchmarks and every shape, so they
// perform identical lookups.
const std::vector<RowId>& lookups() {
  static const std::vector<RowId> rows = [] {
    std::mt19937 rng(99);
    std::vector<RowId> r(kNumLookups);
    for (auto& x : r) x = rng() % kNumRows;
    return r;
  }();
  return rows;
}

/// Bounds [low, high] that select about `percent` % of the rows.
std::pair<std::uint64_t, std::uint64_t> bounds(int shape, int percent) {
  // Copies and sorts all ten million values on each call; callers run it before the timed loop.
  std::vector<std::uint64_t> sorted = values_of(shape);
  std::sort(sorted.begin(), sorted.end());
  // From the first value above the 30th percentile up (past the zeros of the
  // sparse shape), so that the range lies inside the values.
  const std::size_t from = static_cast<std::size_t>(
      std::upper_bound(sorted.begin(), sorted.end(), sorted[sorted.size() * 30 / 100]) - sorted.begin());
  // With ten million rows, the 30th-percentile value sits at index 3,000,000. For sparse, that
  // value is 0, so `from` lands past every zero, near 5,000,000. Then 50% adds 5,000,000 and is
  // clamped to the last index, 9,999,999. Repeated values at either bound can select more rows
  // than `percent`, which selected_pct reports.
  const std::size_t to = std::min(sorted.size() - 1, from + sorted.size() * static_cast<std::size_t>(percent) / 100);
  return {sorted[from], sorted[to]};
}

// Re-serializes the whole column every iteration, output buffer included.
void BM_Serialize(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const auto& values = values_of(shape);
  std::size_t size = 0;
  int codec = 0;
  for (auto _ : state) {
    sarvik::common::VecWriter out;
    if (!sarvik::columnar::serialize_u64_based_column_values(
            sarvik::columnar::SliceIterable<std::uint64_t>(values), sarvik::columnar::kColumnValuesCodecs, out)) {
      std::abort();
    }
    size = out.bytes().size();
    // The first output byte is reported as the codec chosen.
    codec = out.bytes()[0];
    benchmark::DoNotOptimize(out.bytes().data());
  }
  state.SetLabel(kShapeNames[shape]);
  // Size is taken from the last iteration; all iterations serialize the same values.
  state.counters["bytes_per_value"] = static_cast<double>(size) / kNumRows;
  state.counters["codec"] = codec;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNumRows);
}
BENCHMARK(BM_Serialize)->DenseRange(kSorted, kSparse)->Unit(benchmark::kMillisecond);

void BM_RandomGet(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  // Loading happens outside the timed loop, so only get_val is measured.
  const auto column = column_of(shape);
  const auto& rows = lookups();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const RowId r : rows) sum += column->get_val(r);
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(kShapeNames[shape]);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNumLookups);
}
BENCHMARK(BM_RandomGet)->DenseRange(kSorted, kSparse);

void BM_VectorRandomGet(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const auto& values = values_of(shape);
  const auto& rows = lookups();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    // Uses the same row ids as BM_RandomGet, so the two figures compare as a ratio.
    for (const RowId r : rows) sum += values[r];
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(kShapeNames[shape]);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNumLookups);
}
BENCHMARK(BM_VectorRandomGet)->DenseRange(kSorted, kSparse);

void BM_RangeSearch(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const int percent = static_cast<int>(state.range(1));
  const auto column = column_of(shape);
  // Bounds are computed before timing and are shared with BM_VectorScan for the same arguments.
  const auto [low, high] = bounds(shape, percent);
  std::vector<RowId> hits;
  // Reserving all rows keeps the search from reallocating while timed.
  hits.reserve(kNumRows);
  for (auto _ : state) {
    // Clearing each iteration keeps hits from accumulating across iterations and skewing
    // selected_pct.
    hits.clear();
    // The row range {0, kNumRows} covers the whole column.
    column->get_row_ids_for_value_range({low, high}, {0, kNumRows}, hits);
    benchmark::DoNotOptimize(hits.data());
  }
  state.SetLabel(kShapeNames[shape]);
  state.counters["selected_pct"] = 100.0 * static_cast<double>(hits.size()) / kNumRows;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNumRows);
}
// Four shapes by two percentages gives eight cases.
BENCHMARK(BM_RangeSearch)->ArgsProduct({{kSorted, kRandom, kNoisyLine, kSparse}, {1, 50}})
    ->Unit(benchmark::kMillisecond);

void BM_VectorScan(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const int percent = static_cast<int>(state.range(1));
  const auto& values = values_of(shape);
  const auto [low, high] = bounds(shape, percent);
  std::vector<RowId> hits;
  hits.reserve(kNumRows);
  for (auto _ : state) {
    hits.clear();
    for (RowId r = 0; r < kNumRows; ++r) {
      // Both ends are inclusive, matching the closed range [low, high] that bounds returns.
      if (low <= values[r] && values[r] <= high) hits.push_back(r);
    }
    benchmark::DoNotOptimize(hits.data());
  }
  state.SetLabel(kShapeNames[shape]);
  state.counters["selected_pct"] = 100.0 * static_cast<double>(hits.size()) / kNumRows;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNumRows);
}
BENCHMARK(BM_VectorScan)->ArgsProduct({{kSorted, kRandom, kNoisyLine, kSparse}, {1, 50}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

