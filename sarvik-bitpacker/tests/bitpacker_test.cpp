/*
 * Tests the bit-packing layer. A helper packs values through `BitPacker` into a `VecWriter`, and
 * the tests read them back with `BitUnpacker::get` and `get_ids_for_value_range`, comparing
 * against the source values or a per-row reference. The widths covered are 0..56 and 64. `try_new`
 * refuses 57..63 and anything above 64, and the constructor stops the process on them. One test
 * maps a large, lazily backed area to check bit addresses past 2^32, and one checks
 * `unpack_block32` against packed input for widths up to 32.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <random>

#include "sarvik/bitpacker/bit_packer.hpp"
#include "sarvik/bitpacker/bit_unpacker.hpp"
#include "sarvik/bitpacker/compute_num_bits.hpp"
#include "sarvik/common/write.hpp"

namespace sarvik::bitpacker {
namespace {

// Writes every value at the same width, then closes the packer; every write and the close must
// succeed. The tests below show that close emits the final partial byte and nothing more.
std::vector<std::uint8_t> pack(const std::vector<std::uint64_t>& values, std::uint8_t num_bits) {
  common::VecWriter w;
  BitPacker packer;
  for (std::uint64_t v : values) EXPECT_TRUE(packer.write(v, num_bits, w));
  EXPECT_TRUE(packer.close(w));
  return w.take();
}

// Widths 0..56, then 64; 57..63 are left out because `try_new` refuses them.
std::vector<std::uint8_t> supported_widths() {
  std::vector<std::uint8_t> widths;
  for (std::uint8_t w = 0; w <= 56; ++w) widths.push_back(w);
  widths.push_back(64);
  return widths;
}

// Width 64 is handled apart because shifting a 64-bit one by 64 is undefined in C++. For example,
// w = 3 gives 7 and w = 0 gives 0.
std::uint64_t mask_of(std::uint8_t w) { return w == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << w) - 1; }

// The width jumps from 56 straight to 64 once a value needs 57 bits, so it always lands on a
// supported width; the value 0 needs 0 bits.
TEST(ComputeNumBitsTest, Table) {
  EXPECT_EQ(compute_num_bits(0), 0);
  EXPECT_EQ(compute_num_bits(1), 1);
  EXPECT_EQ(compute_num_bits(2), 2);
  EXPECT_EQ(compute_num_bits(255), 8);
  EXPECT_EQ(compute_num_bits(256), 9);
  EXPECT_EQ(compute_num_bits((1ULL << 56) - 1), 56);
  EXPECT_EQ(compute_num_bits(1ULL << 56), 64);
  EXPECT_EQ(compute_num_bits(~0ULL), 64);
}

TEST(BitPackerTest, ExactBytesWithoutPadding) {
  // Codes 0, 1, 2 in 2 bits: 0b100100 = 0x24, one byte.
  EXPECT_EQ(pack({0, 1, 2}, 2), (std::vector<std::uint8_t>{0x24}));
  EXPECT_TRUE(pack({5, 5, 5}, 0).empty());
  // The low byte comes first, so codes are laid out from the least significant bit up.
  EXPECT_EQ(pack({0xABCD}, 16), (std::vector<std::uint8_t>{0xCD, 0xAB}));
  // 3 values of 3 bits take ceil(9 / 8) = 2 bytes.
  EXPECT_EQ(pack({7, 0, 7}, 3), (std::vector<std::uint8_t>{0xC7, 0x01}));
  // All-ones values set the top bit of every code, so the size must be exactly ceil(n * w / 8)
  // bytes; for example, w = 3 and n = 7 give (21 + 7) / 8 = 3.
  for (std::uint8_t w : supported_widths()) {
    for (std::size_t n : {0u, 1u, 7u, 8u, 63u, 64u, 65u}) {
      EXPECT_EQ(pack(std::vector<std::uint64_t>(n, mask_of(w)), w).size(), (n * w + 7) / 8) << int(w) << " " << n;
    }
  }
}

TEST(BitUnpackerTest, GetRoundTripsEveryWidth) {
  std::mt19937_64 rng(5);
  for (std::uint8_t w : supported_widths()) {
    std::vector<std::uint64_t> values(300);
    for (auto& v : values) v = rng() & mask_of(w);
    // Forces the full width at least once, whatever the generator produced.
    values[0] = mask_of(w);
    const auto data = pack(values, w);
    const BitUnpacker unpacker(w);
    for (std::uint32_t i = 0; i < values.size(); ++i) ASSERT_EQ(unpacker.get(i, data), values[i]) << int(w) << " " << i;
  }
}

TEST(BitUnpackerTest, WidthThreeIndexFive) {
  // Index 5 with 3 bits occupies bits 15..17: byte 1 shifted right by 7.
  std::vector<std::uint8_t> data(9, 0);
  // Bit 15 is bit 7 of byte 1 (0x80); bits 16 and 17 are bits 0 and 1 of byte 2 (0x03), so the
  // code reads 0b111 = 7.
  data[1] = 0x80;
  data[2] = 0x03;
  EXPECT_EQ(BitUnpacker(3).get(5, data), 7u);
  // With only 3 bytes there is no room for a full 8-byte load, yet the read must still give the
  // same result.
  EXPECT_EQ(BitUnpacker(3).get(5, std::span(data).first(3)), 7u) << "slow path";
  // Width 0 yields 0 for any index, even with no data.
  EXPECT_EQ(BitUnpacker(0).get(1'000'000, {}), 0u);
}

TEST(BitUnpackerTest, BitAddressesDoNotWrapAt32Bits) {
  // Row 2^27 of width 64 lies at bit 2^33: a 32-bit address would wrap to 0.
  const std::uint32_t row = 1u << 27;
  // Map the area lazily (untouched pages cost nothing); only the bytes near
  // the address are written.
  const std::size_t byte = static_cast<std::size_t>(row) * 8;
  // 2^27 rows of 8 bytes put the target at byte 2^30; the mapping is about 1 GiB, and
  // MAP_NORESERVE keeps it from being committed.
  const std::size_t len = byte + 8;
  void* area = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(area);
  bytes[byte] = 0x2A;
  const std::span<const std::uint8_t> data(bytes, len);
  EXPECT_EQ(BitUnpacker(64).get(row, data), 0x2Au);
  // 2^33 taken mod 2^32 is 0, so a wrapped address would read this zero-filled first word and make
  // the previous check fail.
  EXPECT_EQ(BitUnpacker(64).get(0, data), 0u);
  // Unmaps with the same length that was mapped.
  munmap(area, len);
}

// Every refused width reports `InvalidData`; 56 and 64 are accepted, and width 0 opens with
// `bit_width` 0.
TEST(BitUnpackerTest, TryNewRefusesUnsupportedWidths) {
  for (int w = 57; w <= 63; ++w) {
    auto r = BitUnpacker::try_new(static_cast<std::uint8_t>(w));
    ASSERT_FALSE(r) << w;
    EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidData);
  }
  EXPECT_FALSE(BitUnpacker::try_new(65));
  EXPECT_FALSE(BitUnpacker::try_new(255));
  EXPECT_TRUE(BitUnpacker::try_new(56));
  EXPECT_TRUE(BitUnpacker::try_new(64));
  EXPECT_EQ(BitUnpacker::try_new(0)->bit_width(), 0);
}

TEST(BitUnpackerDeathTest, ConstructorStopsOnUnsupportedWidth) {
  // The regex escapes `*` and `|` in the assertion text.
  EXPECT_DEATH(BitUnpacker(57), "assertion failed: num_bits <= 7 \\* 8 \\|\\| num_bits == 64");
}

// Per-row reference: rows in [start, end), ascending, whose value lies in the inclusive range
// [low, high].
std::vector<std::uint32_t> reference_range(const std::vector<std::uint64_t>& values, std::uint64_t low,
                                           std::uint64_t high, std::uint32_t start, std::uint32_t end) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t r = start; r < end; ++r) {
    if (values[r] >= low && values[r] <= high) out.push_back(r);
  }
  return out;
}

TEST(BitUnpackerTest, ValueRangeMatchesPerRowReferenceForEveryWidth) {
  std::mt19937_64 rng(9);
  const std::uint32_t n = 203;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> row_ranges = {
      {0, n}, {0, 0}, {5, 5}, {0, 1}, {1, 2}, {3, 41}, {7, 40}, {8, 40}, {8, 72}, {9, 200}, {31, 203}, {100, 133},
      {16, 48}, {17, 59}, {0, 32}, {0, 40}, {0, 39}};
  for (std::uint8_t w : supported_widths()) {
    std::vector<std::uint64_t> values(n);
    // Few distinct values so that ranges match some rows.
    const std::uint64_t m = mask_of(w);
    // Masking collapses the pool at small widths. At w = 1, m / 3, m / 2 and m - 1 are all 0, so
    // only 0 and 1 occur.
    const std::uint64_t pool[] = {0, 1, m / 3, m / 2, m - 1, m};
    for (auto& v : values) v = pool[rng() % 6] & m;
    const auto data = pack(values, w);
    const BitUnpacker unpacker(w);
    // Includes an inverted range {5, 2} that must match nothing, and one starting above 32 bits.
    // The sixth entry raises high to low when m / 2 - 1 < m / 3 + 1; for example, w = 2 gives {2,
    // 2}.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> value_ranges = {
        {0, m}, {0, 0}, {1, m / 2}, {m / 2, m}, {m, m}, {m / 3 + 1, m / 2 - 1 < m / 3 + 1 ? m / 3 + 1 : m / 2 - 1},
        {0, ~0ULL}, {1ULL << 32, ~0ULL}, {5, 2}};
    for (const auto& [start, end] : row_ranges) {
      for (const auto& [low, high] : value_ranges) {
        std::vector<std::uint32_t> got{999, 998};  // replaced, never appended to
        unpacker.get_ids_for_value_range(low, high, start, end, data, got);
        ASSERT_EQ(got, reference_range(values, low, high, start, end))
            << "width " << int(w) << " rows " << start << ".." << end << " values " << low << ".." << high;
      }
    }
  }
}

// Every value is 200 at width 8, so a low bound of 2^32 matches nothing, and the three pre-filled
// entries must be cleared.
TEST(BitUnpackerTest, ValueRangeStartingAt2Pow32FindsNothingForNarrowWidths) {
  const auto data = pack(std::vector<std::uint64_t>(100, 200), 8);
  std::vector<std::uint32_t> got{1, 2, 3};
  BitUnpacker(8).get_ids_for_value_range(1ULL << 32, ~0ULL, 0, 100, data, got);
  EXPECT_TRUE(got.empty());
}

TEST(BitUnpackerDeathTest, RangeSearchPastTheDataStops) {
  const auto data = pack(std::vector<std::uint64_t>(10, 1), 8);
  std::vector<std::uint32_t> got;
  // End 11 is past the 10 packed rows, so the search stops the process instead of reading beyond
  // the data.
  EXPECT_DEATH(BitUnpacker(8).get_ids_for_value_range(0, 10, 0, 11, data, got), "Requested index is out of bounds.");
}

TEST(UnpackBlock32Test, MatchesGet) {
  std::mt19937_64 rng(1);
  for (std::uint8_t w = 0; w <= 32; ++w) {
    std::vector<std::uint64_t> values(32);
    for (auto& v : values) v = rng() & mask_of(w);
    auto data = pack(values, w);
    // 32 codes of w bits fill exactly 4 * w bytes; the buffer is grown by one byte beyond that.
    data.resize(4 * w + 1);
    std::uint32_t out[32];
    unpack_block32(w, data.data(), out);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(out[i], values[i]) << int(w);
  }
}

}  // namespace
}  // namespace sarvik::bitpacker
