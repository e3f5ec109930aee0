// The alive bit set: opening ".del" bodies, counting, intersecting, and
// refusing damaged or mismatched bodies.

#include "sarvik/fastfield/alive_bitset.hpp"

#include <gtest/gtest.h>

#include "sarvik/common/write.hpp"

namespace sarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// The ".del" body of a segment of `max_doc` documents with `deleted` removed.
Bytes del_file(std::uint32_t max_doc, const std::vector<DocId>& deleted) {
  auto bits = common::BitSet::with_max_value_and_full(max_doc);
  for (DocId d : deleted) bits.remove(d);
  common::VecWriter w;
  EXPECT_TRUE(bits.serialize(w).has_value());
  return w.take();
}

AliveBitSet open(const Bytes& bytes, DocId max_doc) {
  auto set = AliveBitSet::open(common::OwnedBytes(bytes), max_doc);
  EXPECT_TRUE(set.has_value()) << (set ? "" : set.error().to_string());
  return std::move(*set);
}

TEST(AliveBitSetTest, OpensAndCounts) {
  const AliveBitSet set = open(del_file(10, {3, 7}), 10);
  EXPECT_EQ(set.num_alive_docs(), 8u);
  EXPECT_FALSE(set.is_alive(3));
  EXPECT_TRUE(set.is_deleted(7));
  EXPECT_TRUE(set.is_alive(9));
  EXPECT_FALSE(set.is_alive(10));
  std::vector<DocId> alive;
  for (DocId d : set.iter_alive()) alive.push_back(d);
  EXPECT_EQ(alive, (std::vector<DocId>{0, 1, 2, 4, 5, 6, 8, 9}));
  // An empty segment: the 4-byte header only.
  EXPECT_EQ(open(del_file(0, {}), 0).num_alive_docs(), 0u);
  // A whole number of words.
  EXPECT_EQ(open(del_file(128, {0, 127}), 128).num_alive_docs(), 126u);
}

TEST(AliveBitSetTest, IntersectsDeletes) {
  const AliveBitSet both = intersect_alive_bitsets(open(del_file(70, {1, 2}), 70), open(del_file(70, {2, 5, 65}), 70));
  EXPECT_EQ(both.num_alive_docs(), 66u);
  for (DocId d : {1u, 2u, 5u, 65u}) EXPECT_FALSE(both.is_alive(d)) << d;
  EXPECT_TRUE(both.is_alive(0));
  EXPECT_TRUE(both.is_alive(69));
}

TEST(AliveBitSetTest, RefusesDamagedBodies) {
  const Bytes good = del_file(70, {3});
  struct Case {
    Bytes bytes;
    DocId max_doc;
    SarvikError::Kind kind;
  };
  Bytes ragged = good;
  ragged.pop_back();
  Bytes extra_word = good;
  extra_word.insert(extra_word.end(), 8, 0);
  Bytes past_max = good;
  past_max.back() = 0x40;  // bit 126 of the last word: document 126 of 70
  const Case cases[] = {
      {{0x46, 0x00}, 70, SarvikError::Kind::IoError},          // short header
      {ragged, 70, SarvikError::Kind::IoError},               // not whole words
      {extra_word, 70, SarvikError::Kind::IoError},           // words do not match max_value
      {good, 71, SarvikError::Kind::DataCorruption},          // another segment's size
      {past_max, 70, SarvikError::Kind::DataCorruption},      // a document past max_value
  };
  for (const Case& c : cases) {
    auto set = AliveBitSet::open(common::OwnedBytes(c.bytes), c.max_doc);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().kind(), c.kind) << set.error().to_string();
  }
}

}  // namespace
}  // namespace sarvik
