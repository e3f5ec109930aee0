/*
 * Tests `BlockPacker`, which packs a block of `kBlockLen` u32 values at a given width, on the
 * scalar path and, where the CPU offers it, on the SSE2 path. A bit-by-bit reference encoder
 * defines the four-lane interleaved layout, and every path must produce it byte for byte. Each
 * path must also round-trip, never write past `packed_block_len`, and agree on the strictly sorted
 * delta form with and without an initial value. Plain deltas must decode as running sums from an
 * initial value.
 */
#include "sarvik/bitpacker/block_packer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace sarvik::bitpacker {
namespace {

using Block = std::array<std::uint32_t, kBlockLen>;

// The scalar packer is always tested; SSE2 is added only when `is_available` reports it.
std::vector<BlockPacker> packers() {
  std::vector<BlockPacker> all{BlockPacker(BlockPackerKind::Scalar)};
  if (BlockPacker::is_available(BlockPackerKind::Sse2)) all.emplace_back(BlockPackerKind::Sse2);
  return all;
}

Block random_block(std::uint8_t num_bits, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Block values{};
  // Width 32 is handled apart because shifting a 32-bit one by 32 is undefined.
  const std::uint32_t mask = num_bits == 32 ? 0xFFFF'FFFFu : (std::uint32_t{1} << num_bits) - 1;
  for (auto& v : values) v = rng() & mask;
  if (num_bits > 0) values[seed % kBlockLen] = mask;  // the width is reached
  return values;
}

// The layout written out bit by bit: value i is in lane i % 4 at index i / 4;
// bit p of a lane is bit p % 32 of its word p / 32; word k of lane l is the
// little-endian u32 at byte 16k + 4l.
std::vector<std::uint8_t> reference_pack(const Block& values, std::uint8_t w) {
  // Zero-filled at the packed length, so only the set bits need to be ORed in.
  std::vector<std::uint8_t> out(packed_block_len(w), 0);
  for (std::size_t i = 0; i < kBlockLen; ++i) {
    const std::size_t lane = i % 4;
    const std::size_t j = i / 4;
    for (std::size_t b = 0; b < w; ++b) {
      if (!((values[i] >> b) & 1)) continue;
      const std::size_t p = j * w + b;
      // For example, value 5 at width 1 is in lane 1 with j = 1, so p = 1 and the bit lands at
      // byte 0 + 4 + 0 = 4, bit 1. That gives 0x02, as the width-one test expects.
      const std::size_t byte = 16 * (p / 32) + 4 * lane + (p % 32) / 8;
      out[byte] |= static_cast<std::uint8_t>(1u << (p % 8));
    }
  }
  return out;
}

TEST(BlockPacker, EveryWidthMatchesTheLayoutAndRoundTripsOnEveryPath) {
  for (std::uint8_t w = 0; w <= 32; ++w) {
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
      const Block values = random_block(w, seed * 33 + w);
      // Exact because `random_block` forces one value to the mask; at width 0 every value is 0.
      EXPECT_EQ(block_num_bits(values.data()), w);
      const auto expected = reference_pack(values, w);
      for (const auto& packer : packers()) {
        // Sixteen bytes of sentinel beyond the largest block expose any write past
        // `packed_block_len`.
        std::vector<std::uint8_t> out(kMaxPackedBlockLen + 16, 0xAB);
        EXPECT_EQ(packer.compress(values.data(), out.data(), w), packed_block_len(w));
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + packed_block_len(w)), expected)
            << "width " << int(w) << " kind " << int(packer.kind());
        EXPECT_EQ(out[packed_block_len(w)], 0xAB) << "wrote past the block";
        Block back{};
        // Filled with a nonzero pattern so that a decoder which leaves entries unwritten fails,
        // including at width 0, where every entry must become 0.
        back.fill(0xDEAD'BEEF);
        EXPECT_EQ(packer.decompress(expected.data(), back.data(), w), packed_block_len(w));
        EXPECT_EQ(back, values) << "width " << int(w) << " kind " << int(packer.kind());
      }
    }
  }
}

TEST(BlockPacker, WidthOneIsInterleavedByLane) {
  Block values{};
  values[0] = 1;    // lane 0, bit 0
  values[5] = 1;    // lane 1, bit 1
  // Value 127 is in lane 3 at index 31, so p = 31 and the bit is byte 12 + 3 = 15, bit 7, which is
  // 0x80.
  values[127] = 1;  // lane 3, bit 31
  for (const auto& packer : packers()) {
    std::array<std::uint8_t, 16> out{};
    packer.compress(values.data(), out.data(), 1);
    EXPECT_EQ(out, (std::array<std::uint8_t, 16>{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}));
  }
}

TEST(BlockPacker, StrictlySortedDeltasRoundTripWithAndWithoutInitialValue) {
  std::mt19937 rng(7);
  for (std::uint32_t gap_bits : {0u, 1u, 5u, 13u, 20u}) {
    Block values{};
    std::uint32_t x = rng() % 50;
    for (auto& v : values) {
      v = x;
      // Each gap is at least 1, so the values stay strictly ascending; gap_bits 0 gives
      // consecutive values.
      x += 1 + (gap_bits == 0 ? 0 : rng() % (1u << gap_bits));
    }
    for (std::optional<std::uint32_t> initial : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0},
                                                 std::optional<std::uint32_t>{values[0] - 1}}) {
      // Skips an initial value that is not below the first value, such as 0 when values[0] is 0,
      // where values[0] - 1 also wraps to the maximum.
      if (initial && *initial >= values[0]) continue;
      const std::uint8_t w = block_num_bits_strictly_sorted(initial, values.data());
      std::vector<std::vector<std::uint8_t>> outputs;
      for (const auto& packer : packers()) {
        std::vector<std::uint8_t> out(kMaxPackedBlockLen);
        // Trimmed to the byte count `compress_strictly_sorted` returns.
        out.resize(packer.compress_strictly_sorted(initial, values.data(), out.data(), w));
        Block back{};
        packer.decompress_strictly_sorted(initial, out.data(), back.data(), w);
        EXPECT_EQ(back, values);
        outputs.push_back(out);
      }
      // Every path must emit identical bytes, not just bytes that round-trip.
      for (const auto& out : outputs) EXPECT_EQ(out, outputs.front());
    }
  }
}

TEST(BlockPacker, ConsecutiveDocumentsFromZeroTakeNoBits) {
  Block values{};
  for (std::uint32_t i = 0; i < kBlockLen; ++i) values[i] = i;
  EXPECT_EQ(block_num_bits_strictly_sorted(std::nullopt, values.data()), 0);
  EXPECT_EQ(block_num_bits_strictly_sorted(std::uint32_t{0}, values.data()), 32);  // 0 after 0 wraps
  for (const auto& packer : packers()) {
    Block back{};
    // Width 0 reads no packed bytes, so a null pointer is passed; each value is the previous one
    // plus 1.
    packer.decompress_strictly_sorted(std::nullopt, nullptr, back.data(), 0);
    EXPECT_EQ(back, values);
    // Starting after 999 gives 1000 .. 1127.
    packer.decompress_strictly_sorted(std::uint32_t{999}, nullptr, back.data(), 0);
    EXPECT_EQ(back[0], 1000u);
    EXPECT_EQ(back[127], 1127u);
  }
}

// Unlike the strictly sorted form, deltas are added as they are. Starting from 100, the first
// output is 100 + deltas[0].
TEST(BlockPacker, PlainDeltasSumFromTheInitialValue) {
  const Block deltas = random_block(6, 3);
  for (const auto& packer : packers()) {
    std::vector<std::uint8_t> out(kMaxPackedBlockLen);
    packer.compress(deltas.data(), out.data(), 6);
    Block back{};
    packer.decompress_sorted(100, out.data(), back.data(), 6);
    std::uint32_t x = 100;
    for (std::size_t i = 0; i < kBlockLen; ++i) {
      x += deltas[i];
      EXPECT_EQ(back[i], x);
    }
  }
}

}  // namespace
}  // namespace sarvik::bitpacker
