/*
 * Tests BitSet, its serialized form read back through ReadOnlyBitSet, intersections between the
 * two, and TinySet. Values sit in 64-bit words (buckets), word k holding values 64k to 64k + 63.
 * Random insert and remove runs are checked against std::set. The serialized form is max_value as
 * four little-endian bytes, followed by the words.
 */
#include "sarvik/common/bitset.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "test_util.hpp"

namespace sarvik::common {
namespace {

using testing::hex;
using testing::unhex;

std::vector<std::uint8_t> serialized(const BitSet& b) {
  VecWriter w;
  EXPECT_TRUE(b.serialize(w));
  return w.take();
}

template <class Range>
std::vector<std::uint32_t> collect(const Range& r) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t v : r) out.push_back(v);
  return out;
}

TEST(BitSetTest, WordsAndFullSets) {
  // The word count is max_value rounded up to a multiple of 64: 0 needs none, 64 needs one, 65
  // needs two.
  EXPECT_EQ(BitSet::with_max_value(0).num_buckets(), 0u);
  EXPECT_EQ(BitSet::with_max_value(64).num_buckets(), 1u);
  EXPECT_EQ(BitSet::with_max_value(65).num_buckets(), 2u);
  const BitSet full = BitSet::with_max_value_and_full(70);
  EXPECT_EQ(full.len(), 70u);
  EXPECT_EQ(full.tinyset(0).bits(), ~std::uint64_t{0});
  // A full set of 70 values fills word 0 and the low six bits of word 1 (values 64 to 69), which
  // is 0x3F.
  EXPECT_EQ(full.tinyset(1).bits(), 0x3Fu);
  EXPECT_EQ(BitSet::with_max_value_and_full(128).tinyset(1).bits(), ~std::uint64_t{0});
}

TEST(BitSetTest, InsertRemoveCount) {
  BitSet b = BitSet::with_max_value(200);
  b.insert(3);
  b.insert(3);
  b.insert(199);
  EXPECT_EQ(b.len(), 2u);
  EXPECT_TRUE(b.contains(3));
  EXPECT_FALSE(b.contains(4));
  b.remove(4);
  EXPECT_EQ(b.len(), 2u);
  b.remove(3);
  EXPECT_EQ(b.len(), 1u);
  EXPECT_EQ(collect(b.iter()), (std::vector<std::uint32_t>{199}));
  // first_non_empty_bucket returns a word index: 199 lies in word 3 (values 192 to 255) of the
  // four words max_value 200 needs.
  EXPECT_EQ(b.first_non_empty_bucket(0), 3u);
  EXPECT_EQ(b.first_non_empty_bucket(4), std::nullopt) << "start equal to the word count";
}

TEST(BitSetTest, SerializedFormExactBytes) {
  BitSet b = BitSet::with_max_value(70);
  b.insert(65);
  // 46 is max_value 70 as a four-byte u32, then two u64 words; 65 is bit 1 of word 1, hence 02 at
  // the first byte of the second word.
  EXPECT_EQ(hex(serialized(b)), "46 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00");
  // An empty set is the four-byte header alone.
  EXPECT_EQ(hex(serialized(BitSet::with_max_value(0))), "00 00 00 00");
}

TEST(BitSetTest, RoundTripAndIterationAgainstStdSet) {
  std::mt19937 rng(11);
  for (std::uint32_t max_value : {1u, 63u, 64u, 65u, 1000u, 4097u}) {
    BitSet b = BitSet::with_max_value(max_value);
    std::set<std::uint32_t> ref;
    for (int i = 0; i < 300; ++i) {
      // rng() % max_value keeps each value in range, and about one step in three is a removal,
      // which also covers removing absent values.
      const std::uint32_t v = rng() % max_value;
      if (rng() % 3 == 0) {
        b.remove(v);
        ref.erase(v);
      } else {
        b.insert(v);
        ref.insert(v);
      }
    }
    EXPECT_EQ(b.len(), ref.size());
    const std::vector<std::uint32_t> expected(ref.begin(), ref.end());
    EXPECT_EQ(collect(b.iter()), expected);

    auto ro = ReadOnlyBitSet::open(OwnedBytes(serialized(b)));
    ASSERT_TRUE(ro) << max_value;
    EXPECT_EQ(ro->max_value(), max_value);
    EXPECT_EQ(ro->len(), ref.size());
    EXPECT_EQ(collect(ro->iter()), expected);
    // Every value in range is probed, so absent values must read as absent too.
    for (std::uint32_t v = 0; v < max_value; ++v) ASSERT_EQ(ro->contains(v), ref.count(v) == 1) << v;
  }
}

TEST(BitSetTest, IteratorNext) {
  BitSet b = BitSet::with_max_value(300);
  for (std::uint32_t v : {0u, 63u, 64u, 299u}) b.insert(v);
  BitSetIterator it = b.iter().begin();
  std::vector<std::uint32_t> got;
  while (auto v = it.next()) got.push_back(*v);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 63, 64, 299}));
  EXPECT_EQ(collect(BitSet::with_max_value(0).iter()), std::vector<std::uint32_t>{});
}

TEST(ReadOnlyBitSetTest, OpenChecksTheBodyLength) {
  auto empty = ReadOnlyBitSet::open(OwnedBytes(unhex("00 00 00 00")));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->num_buckets(), 0u);

  auto short_header = ReadOnlyBitSet::open(OwnedBytes(unhex("46 00 00")));
  ASSERT_FALSE(short_header);
  EXPECT_EQ(short_header.error().kind(), IoErrorKind::UnexpectedEof);

  // Ragged body (not whole words).
  auto ragged = ReadOnlyBitSet::open(OwnedBytes(unhex("01 00 00 00 FF FF")));
  ASSERT_FALSE(ragged);
  EXPECT_EQ(ragged.error().kind(), IoErrorKind::InvalidData);

  // Whole words, but fewer than max_value needs (70 needs 2 words).
  auto too_few = ReadOnlyBitSet::open(OwnedBytes(unhex("46 00 00 00 00 00 00 00 00 00 00 00")));
  ASSERT_FALSE(too_few);
  EXPECT_EQ(too_few.error().kind(), IoErrorKind::InvalidData);

  // More words than max_value needs.
  auto too_many = ReadOnlyBitSet::open(OwnedBytes(unhex("00 00 00 00 00 00 00 00 00 00 00 00")));
  ASSERT_FALSE(too_many);
}

TEST(ReadOnlyBitSetTest, Intersections) {
  BitSet a = BitSet::with_max_value(130);
  BitSet b = BitSet::with_max_value(130);
  for (std::uint32_t v : {1u, 64u, 100u, 129u}) a.insert(v);
  for (std::uint32_t v : {1u, 65u, 100u}) b.insert(v);
  auto ra = ReadOnlyBitSet::open(OwnedBytes(serialized(a)));
  auto rb = ReadOnlyBitSet::open(OwnedBytes(serialized(b)));
  // Only 1 and 100 are in both; 64, 65 and 129 are in one set each.
  auto both = intersect_bitsets(*ra, *rb);
  ASSERT_TRUE(both);
  EXPECT_EQ(collect(both->iter()), (std::vector<std::uint32_t>{1, 100}));
  EXPECT_EQ(both->max_value(), 130u);

  a.intersect_update(*rb);
  EXPECT_EQ(a.len(), 2u);
  EXPECT_EQ(collect(a.iter()), (std::vector<std::uint32_t>{1, 100}));

  // max_value 64 gives one word against the three that 130 needs, so the intersection is refused.
  auto other = ReadOnlyBitSet::open(OwnedBytes(serialized(BitSet::with_max_value(64))));
  auto mismatch = intersect_bitsets(*ra, *other);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind(), IoErrorKind::InvalidData);
}

TEST(TinySetTest, Basics) {
  TinySet t = TinySet::empty();
  EXPECT_TRUE(t.insert_mut(5));
  EXPECT_FALSE(t.insert_mut(5));
  EXPECT_TRUE(t.insert_mut(63));
  EXPECT_EQ(t.len(), 2u);
  EXPECT_EQ(t.pop_lowest(), 5u);
  EXPECT_EQ(t.pop_lowest(), 63u);
  EXPECT_EQ(t.pop_lowest(), std::nullopt);
  // range_lower(3) holds the values below 3, bits 0 to 2, which is 7.
  EXPECT_EQ(TinySet::range_lower(3).bits(), 7u);
}

TEST(BitSetDeathTest, OutOfRangeBucketStops) {
  BitSet b = BitSet::with_max_value(64);
  // 64 is outside a set whose max_value is 64; a start equal to the word count gives nullopt, but
  // start 2 with one word is past it and stops.
  EXPECT_DEATH(b.insert(64), "assertion failed");
  EXPECT_DEATH((void)b.first_non_empty_bucket(2), "assertion failed");
}

}  // namespace
}  // namespace sarvik::common
