// Byte layouts of small tables, key entries and the table's LEB128 integers.

#include <random>

#include "delta_reader.hpp"
#include "vint.hpp"
#include "test_util.hpp"

namespace sarvik::sstable {
namespace {

using namespace testing;

// Each value must serialize to exactly the listed bytes and read back whole, leaving the span
// empty. For example, 300 has low seven bits 0x2C, which with the continuation bit become 0xAC,
// followed by 300 >> 7 = 2 as 0x02. The all-ones u64 needs nine 0xFF groups carrying 63 bits and a
// last byte 0x01 for bit 63.
TEST(SSTableVint, EncodingsRoundTrip) {
  const std::vector<std::pair<std::uint64_t, Bytes>> cases = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {~std::uint64_t{0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& [value, bytes] : cases) {
    Bytes out;
    vint::serialize_into_vec(value, out);
    EXPECT_EQ(out, bytes) << value;
    common::ByteSpan in(out);
    EXPECT_EQ(vint::deserialize_read(in), value);
    EXPECT_TRUE(in.empty());
  }
}

TEST(SSTableVint, RefusesTruncatedAndOverlongInput) {
  // The refused inputs are a lone continuation byte, empty input, ten bytes that never end, and a
  // ten-byte value whose last byte 0x02 would carry a bit past 64.
  for (const Bytes& bad : {Bytes{0x80}, Bytes{}, Bytes(10, 0xFF), Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}}) {
    common::ByteSpan in(bad);
    EXPECT_FALSE(vint::deserialize_read(in).has_value());
    // A refused read must not consume any input.
    EXPECT_EQ(in.size(), bad.size());
  }
}

TEST(SSTableLayout, EmptyTableIs32Bytes) {
  const Bytes bytes = build_void({});
  // With no keys only the end marker and the footer remain: 4 + 8 + 8 + 8 + 4 = 32 bytes. The
  // index offset 4 points just past the end marker.
  const Bytes expected = {0, 0, 0, 0,                          // end marker
                          0, 0, 0, 0, 0, 0, 0, 0,              // FST length
                          4, 0, 0, 0, 0, 0, 0, 0,              // index offset
                          0, 0, 0, 0, 0, 0, 0, 0,              // number of keys
                          3, 0, 0, 0};                         // version
  EXPECT_EQ(bytes, expected);
  auto dict = open_dict(bytes);
  EXPECT_EQ(dict.num_terms(), 0u);
  EXPECT_TRUE(dict.sstable_index().is_single_block());
  EXPECT_TRUE(drain(*dict.range().into_stream()).empty());
  // Bounded ranges over an empty table also yield nothing.
  EXPECT_TRUE(drain(*dict.range().ge("a").lt("b").into_stream()).empty());
}

TEST(SSTableLayout, WorkedExampleOfTwoKeys) {
  const Bytes bytes = build_void({"a", "ab"});
  // Block length 5 counts the flag byte 0 and the four entry bytes. Header 0x10 adds one byte to
  // an empty prefix ('a'), and 0x11 keeps one byte and adds one ('b'), giving "ab". The index
  // offset 13 is 4 length bytes, 5 block bytes and the 4-byte end marker.
  const Bytes expected = {5, 0, 0, 0, 0, 0x10, 'a', 0x11, 'b',  // block
                          0, 0, 0, 0,                           // end marker
                          0, 0, 0, 0, 0, 0, 0, 0,               // FST length
                          13, 0, 0, 0, 0, 0, 0, 0,              // index offset
                          2, 0, 0, 0, 0, 0, 0, 0,               // number of keys
                          3, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  auto dict = open_dict(bytes);
  // Ordinals count keys from 0 in insertion order.
  EXPECT_EQ(drain(*dict.range().into_stream()),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 0}, {"ab", 1}}));
}

TEST(SSTableLayout, KeyEntryHeaders) {
  // keep 15, add 15: one byte 0xFF; keep 16: 0x01 and two LEB128 values.
  const std::string base(15, 'x');
  // k15 shares all 15 bytes of base, so keep 15 and add 15 still fit the one-byte header.
  const std::string k15 = base + std::string(15, 'y');
  const std::string k16 = std::string(16, 'x') + "z";
  {
    const Bytes bytes = build_void({base, k15});
    // block: len, flag, 0xF0 + 15 x, 0xFF + 15 y.
    ASSERT_GE(bytes.size(), 5u + 16 + 16);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5], 0xF0);
    // Entry one is its header plus 15 bytes, so the header of entry two sits at 5 + 16.
    EXPECT_EQ(bytes[5 + 16], 0xFF);
    // The length is one flag byte plus two entries of 16 bytes each.
    EXPECT_EQ(get_u32(bytes, 0), 1u + 32);
  }
  {
    // Keep 16 is over the nibble limit of 15, so this case forces the 0x01 form.
    const Bytes bytes = build_void({std::string(16, 'x'), k16});
    // 0x01, keep 0, add 16, 16 x; then 0x01, keep 16, add 1, z.
    const Bytes block = {0x01, 0, 16};
    EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin() + 5));
    const Bytes second = {0x01, 16, 1, 'z'};
    // Entry two starts after the 3 header bytes and 16 key bytes of entry one.
    EXPECT_TRUE(std::equal(second.begin(), second.end(), bytes.begin() + 5 + 3 + 16));
    auto dict = open_dict(bytes);
    auto got = drain(*dict.range().into_stream());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].first, k16);
  }
}

TEST(SSTableLayout, RangeTableOfOneKey) {
  const Bytes bytes = build_range({{"k", 7}}, 5);
  // values section: count 2, start 5, length 7; then the key entry.
  const Bytes block = {6, 0, 0, 0, 0, 2, 5, 7, 0x10, 'k'};
  EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin()));
  auto dict = open_dict<RangeSSTable>(bytes);
  auto s = *dict.range().into_stream();
  ASSERT_TRUE(s.advance());
  // The stored start 5 and length 7 give the range [5, 12).
  EXPECT_EQ(s.value(), (common::ByteRange{5, 12}));
  EXPECT_FALSE(s.advance());
}

TEST(SSTableLayout, RangeValuesAcrossBlocks) {
  std::vector<std::pair<std::string, std::uint64_t>> keys;
  // Lengths 1 to 10 come from each key's last digit, so reading back checks that positions stay
  // contiguous across block boundaries.
  for (const std::string& k : numbered_keys(2000)) keys.emplace_back(k, k.back() - '0' + 1);
  auto dict = open_dict<RangeSSTable>(build_range(keys));
  ASSERT_TRUE(dict.sstable_index().is_v3());
  auto s = *dict.range().into_stream();
  std::uint64_t pos = 0;
  for (const auto& [k, len] : keys) {
    ASSERT_TRUE(s.advance());
    ASSERT_EQ(str_of(s.key()), k);
    ASSERT_EQ(s.value(), (common::ByteRange{pos, pos + len}));
    pos += len;
  }
  EXPECT_FALSE(s.advance());
}

// A single key of `key_len` bytes gives a block of content 1 + 1 + 2 + key_len bytes.
Bytes one_long_key(std::size_t key_len, bool compressible) {
  std::string key(key_len, 'a');
  if (!compressible) {
    // A fixed seed keeps the incompressible key the same on every run.
    std::mt19937 rng(7);
    for (char& c : key) c = static_cast<char>(rng());
  }
  return build_void({key});
}

TEST(SSTableLayout, CompressionThreshold) {
  // 2048 bytes of content: plain.
  Bytes at = one_long_key(2044, true);
  EXPECT_EQ(get_u32(at, 0), 2049u);
  EXPECT_EQ(at[4], 0);
  // 2049 bytes, compressible: one zstd frame, smaller.
  Bytes above = one_long_key(2045, true);
  // Flag 1 marks the compressed block.
  EXPECT_EQ(above[4], 1);
  EXPECT_LT(get_u32(above, 0), 2050u);
  // 2049 bytes that zstd cannot shrink: plain.
  Bytes noise = one_long_key(2045, false);
  // 2050 is the flag byte plus the 2049 content bytes, stored as they are.
  EXPECT_EQ(get_u32(noise, 0), 2050u);
  EXPECT_EQ(noise[4], 0);
  for (const Bytes* b : {&at, &above, &noise}) {
    auto got = drain(*open_dict(*b).range().into_stream());
    ASSERT_EQ(got.size(), 1u);
    // All three must read back, compressed or not, with their original key lengths.
    EXPECT_EQ(got[0].first.size(), b == &at ? 2044u : 2045u);
  }
}

TEST(SSTableLayout, LengthFieldOfOneEndsTheBlocks) {
  // One block holding "a" and "ab" is followed by a length field of 1 in place of the 0 end
  // marker. The two trailing bytes after it must not come back as keys.
  Bytes data = {5, 0, 0, 0, 0, 0x10, 'a', 0x11, 'b', 1, 0, 0, 0, 0xEE, 0xEE};
  Reader<VoidSSTable> reader{common::OwnedBytes(data)};
  std::vector<std::string> keys;
  while (true) {
    auto more = reader.advance();
    // advance() gives none on error and false at the end, and the length-1 field must end the
    // stream without an error.
    ASSERT_TRUE(more.has_value());
    if (!*more) break;
    keys.push_back(str_of(reader.key()));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab"}));
}

TEST(SSTableLayout, BlocksCloseAfterTheThreshold) {
  const auto keys = numbered_keys(10000);
  const Bytes bytes = build_void(keys);
  // Walk the stored blocks: every block but the last holds a key section past 4000 bytes.
  std::size_t pos = 0;
  std::size_t blocks = 0;
  // The walk stops at a length field of 0 or 1, the same values that end the reader's blocks.
  while (get_u32(bytes, pos) >= 2) {
    ++blocks;
    // Each stored block is a 4-byte length followed by that many bytes.
    pos += 4 + get_u32(bytes, pos);
  }
  EXPECT_GE(blocks, 3u);
  auto dict = open_dict(bytes);
  EXPECT_EQ(dict.num_terms(), 10000u);
  // The footer ends with the index offset (8), the key count (8) and the version (4), so the
  // offset sits 20 bytes from the end. It must point just past the 4-byte end marker at pos.
  EXPECT_EQ(get_u64(bytes, bytes.size() - 20), pos + 4);  // index offset after the end marker
  auto got = drain(*dict.range().into_stream());
  ASSERT_EQ(got.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(got[i].first, keys[i]);
    ASSERT_EQ(got[i].second, i);
  }
}

}  // namespace
}  // namespace sarvik::sstable
