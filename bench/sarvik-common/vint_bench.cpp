// VInt encode/decode throughput, beside a memcpy of the same encoded bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "sarvik/common/vint.hpp"

namespace {

using sarvik::common::ByteSpan;
using sarvik::common::VInt;

// 65,536 values per pass.
constexpr std::size_t kNumValues = 1 << 16;

// Values of mixed sizes, skewed small as postings deltas and lengths are.
const std::vector<std::uint64_t>& values() {
  static const std::vector<std::uint64_t> v = [] {
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> out(kNumValues);
    // A shift of 40 to 63 bits leaves 24 down to 1 random bits: a shift of 63 gives 0 or 1, and a
    // shift of 40 gives up to 2^24 - 1.
    for (auto& x : out) x = rng() >> (40 + rng() % 24);
    return out;
  }();
  return v;
}

// Encoded once. Its size is the byte count every benchmark here reports, so their bytes/s compare.
const std::vector<std::uint8_t>& encoded() {
  static const std::vector<std::uint8_t> e = [] {
    std::vector<std::uint8_t> out;
    for (std::uint64_t v : values()) VInt::serialize_into_vec(v, out);
    return out;
  }();
  return e;
}

void BM_VIntEncode(benchmark::State& state) {
  // The same values produce the same bytes, so the encoded size is enough; 16 more bytes are added
  // as slack.
  std::vector<std::uint8_t> out(encoded().size() + 16);
  for (auto _ : state) {
    std::size_t pos = 0;
    // serialize_into writes into the stack buffer and returns the length, which is then copied
    // into the output.
    std::array<std::uint8_t, sarvik::common::kMaxVIntLen> buf;
    for (std::uint64_t v : values()) {
      const std::size_t n = VInt::serialize_into(v, buf);
      std::memcpy(out.data() + pos, buf.data(), n);
      pos += n;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded().size()));
}
BENCHMARK(BM_VIntEncode);

void BM_VIntDecode(benchmark::State& state) {
  for (auto _ : state) {
    // The span advances as values are read; each result is dereferenced without a check.
    ByteSpan reader(encoded());
    std::uint64_t sum = 0;
    while (!reader.empty()) sum += *VInt::deserialize_u64(reader);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded().size()));
}
BENCHMARK(BM_VIntDecode);

void BM_ReadU32VInt(benchmark::State& state) {
  std::vector<std::uint8_t> bytes;
  // Values hold at most 24 bits, so the 32-bit mask leaves them unchanged, and these bytes equal
  // encoded().
  for (std::uint64_t v : values()) VInt::serialize_into_vec(v & 0xFFFF'FFFF, bytes);
  for (auto _ : state) {
    ByteSpan reader(bytes);
    std::uint64_t sum = 0;
    while (!reader.empty()) sum += sarvik::common::read_u32_vint(reader);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadU32VInt);

// Baseline: copying the same encoded bytes.
void BM_MemcpyBaseline(benchmark::State& state) {
  // Copies exactly the encoded byte count that the decode benchmarks report.
  std::vector<std::uint8_t> out(encoded().size());
  for (auto _ : state) {
    std::memcpy(out.data(), encoded().data(), encoded().size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded().size()));
}
BENCHMARK(BM_MemcpyBaseline);

}  // namespace
