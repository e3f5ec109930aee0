// Four-lane 128-integer blocks: pack and unpack per width on the scalar and
// the SSE2 paths, beside a memcpy of the same packed bytes (the baseline the
// ratios are taken against). Counters: integers per second.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "sarvik/bitpacker/block_packer.hpp"

namespace {

using sarvik::bitpacker::BlockPacker;
using sarvik::bitpacker::BlockPackerKind;
using sarvik::bitpacker::kBlockLen;
using sarvik::bitpacker::packed_block_len;

// 1,024 blocks: 512 KiB of values, packed data within L2 at every width.
constexpr std::size_t kNumBlocks = 1024;

struct Data {
  std::vector<std::uint32_t> values;
  std::vector<std::uint8_t> packed;
};

Data make_data(int width) {
  std::mt19937 rng(static_cast<unsigned>(width));
  const std::uint32_t mask = width == 32 ? 0xFFFF'FFFFu : (std::uint32_t{1} << width) - 1;
  Data d;
  d.values.resize(kNumBlocks * kBlockLen);
  for (auto& v : d.values) v = rng() & mask;
  d.packed.resize(kNumBlocks * packed_block_len(static_cast<std::uint8_t>(width)));
  const BlockPacker packer(BlockPackerKind::Scalar);
  for (std::size_t b = 0; b < kNumBlocks; ++b) {
    packer.compress(d.values.data() + b * kBlockLen, d.packed.data() + b * packed_block_len(static_cast<std::uint8_t>(width)),
                    static_cast<std::uint8_t>(width));
  }
  return d;
}

void set_rate(benchmark::State& state) {
  state.counters["ints/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kNumBlocks * kBlockLen), benchmark::Counter::kIsRate);
}

void BM_Unpack(benchmark::State& state, BlockPackerKind kind) {
  const int width = static_cast<int>(state.range(0));
  const Data d = make_data(width);
  const BlockPacker packer(kind);
  std::vector<std::uint32_t> out(kBlockLen);
  const std::size_t stride = packed_block_len(static_cast<std::uint8_t>(width));
  for (auto _ : state) {
    for (std::size_t b = 0; b < kNumBlocks; ++b) {
      packer.decompress(d.packed.data() + b * stride, out.data(), static_cast<std::uint8_t>(width));
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

void BM_Pack(benchmark::State& state, BlockPackerKind kind) {
  const int width = static_cast<int>(state.range(0));
  const Data d = make_data(width);
  const BlockPacker packer(kind);
  std::array<std::uint8_t, sarvik::bitpacker::kMaxPackedBlockLen> out;
  for (auto _ : state) {
    for (std::size_t b = 0; b < kNumBlocks; ++b) {
      packer.compress(d.values.data() + b * kBlockLen, out.data(), static_cast<std::uint8_t>(width));
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

// The baseline: copying the packed bytes of each block (what a decoder must
// at least read) into a 512-byte buffer.
void BM_MemcpyPacked(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const Data d = make_data(width);
  std::array<std::uint8_t, sarvik::bitpacker::kMaxPackedBlockLen> out;
  const std::size_t stride = packed_block_len(static_cast<std::uint8_t>(width));
  for (auto _ : state) {
    for (std::size_t b = 0; b < kNumBlocks; ++b) {
      std::memcpy(out.data(), d.packed.data() + b * stride, stride);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

// Copying the unpacked result instead: 512 bytes per block at every width.
void BM_MemcpyUnpacked(benchmark::State& state) {
  const Data d = make_data(32);
  std::vector<std::uint32_t> out(kBlockLen);
  for (auto _ : state) {
    for (std::size_t b = 0; b < kNumBlocks; ++b) {
      std::memcpy(out.data(), d.values.data() + b * kBlockLen, kBlockLen * sizeof(std::uint32_t));
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

void widths(benchmark::internal::Benchmark* b) { b->DenseRange(1, 32); }

BENCHMARK_CAPTURE(BM_Unpack, scalar, BlockPackerKind::Scalar)->Apply(widths);
BENCHMARK_CAPTURE(BM_Unpack, sse2, BlockPackerKind::Sse2)->Apply(widths);
BENCHMARK_CAPTURE(BM_Pack, scalar, BlockPackerKind::Scalar)->Apply(widths);
BENCHMARK_CAPTURE(BM_Pack, sse2, BlockPackerKind::Sse2)->Apply(widths);
BENCHMARK(BM_MemcpyPacked)->Apply(widths);
BENCHMARK(BM_MemcpyUnpacked);

}  // namespace
