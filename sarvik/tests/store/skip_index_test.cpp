// The skip index: checkpoint blocks, layer counts, exact bytes, seeking and
// damaged layer lists and blocks.

#include <gtest/gtest.h>

#include "sarvik/common/io_error.hpp"
#include "sarvik/store/skip_index.hpp"
#include "store_test_util.hpp"

namespace sarvik {
namespace {

using testing::Bytes;
using testing::hex;

// Checkpoint i covers docs [i * docs_per, (i + 1) * docs_per) and bytes [10i, 10i + 10).
std::vector<Checkpoint> contiguous(std::size_t n, DocId docs_per = 1) {
  std::vector<Checkpoint> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(Checkpoint{static_cast<DocId>(i * docs_per), static_cast<DocId>((i + 1) * docs_per), 10 * i,
                             10 * i + 10});
  }
  return out;
}

Bytes serialize(const std::vector<Checkpoint>& checkpoints) {
  SkipIndexBuilder builder;
  for (const Checkpoint& c : checkpoints) builder.insert(c);
  common::VecWriter out;
  EXPECT_TRUE(std::move(builder).serialize_into(out).has_value());
  return out.take();
}

SkipIndex open_index(const Bytes& bytes) {
  auto index = SkipIndex::open(common::OwnedBytes(Bytes(bytes)));
  EXPECT_TRUE(index.has_value()) << index.error().to_string();
  return index ? std::move(*index) : SkipIndex();
}

TEST(SkipIndex, NineCheckpointsMakeTwoLayersCoarsestFirst) {
  EXPECT_EQ(hex(serialize(contiguous(9))),
            "82 87 9F "                                                // 2 layers, ends 7 and 31
            "82 80 80 88 93 81 85 "                                    // layer 1: [0,8) 19 bytes, [8,9) 5 bytes
            "88 80 80 81 8A 81 8A 81 8A 81 8A 81 8A 81 8A 81 8A 81 8A "  // layer 0: block of 8
            "81 88 D0 81 8A");                                         // and a block of 1 from doc 8, byte 80
}

TEST(SkipIndex, LayerCountsAndSeekingEveryDocument) {
  struct Case {
    std::size_t checkpoints;
    std::size_t layers;
  };
  for (const Case c : {Case{1, 1}, Case{3, 1}, Case{8, 2}, Case{9, 2}, Case{64, 3}, Case{65, 3}, Case{513, 4}}) {
    SCOPED_TRACE(c.checkpoints);
    const auto checkpoints = contiguous(c.checkpoints, 3);
    const SkipIndex index = open_index(serialize(checkpoints));
    EXPECT_EQ(index.num_layers(), c.layers);
    std::vector<Checkpoint> listed;
    for (const Checkpoint& cp : index.checkpoints()) listed.push_back(cp);
    EXPECT_EQ(listed, checkpoints);
    for (DocId doc = 0; doc < 3 * c.checkpoints; ++doc) {
      auto found = index.seek(doc);
      ASSERT_TRUE(found.has_value()) << doc;
      EXPECT_EQ(*found, checkpoints[doc / 3]);
    }
    EXPECT_FALSE(index.seek(static_cast<DocId>(3 * c.checkpoints)).has_value());
  }
}

TEST(SkipIndex, WithoutLayersSeekAnswersTheFirstDocWithNoBytes) {
  const Bytes bytes = serialize({});
  EXPECT_EQ(hex(bytes), "80");
  const SkipIndex index = open_index(bytes);
  EXPECT_EQ(index.num_layers(), 0u);
  EXPECT_EQ(index.seek(0), (Checkpoint{0, 1, 0, 0}));
  EXPECT_EQ(index.seek(5), (Checkpoint{0, 1, 0, 0}));
  EXPECT_TRUE(index.checkpoints().begin().done());
}

TEST(SkipIndex, DamagedLayerLists) {
  // Truncated list, a layer end past the bytes, ends going down.
  for (const Bytes& bad : {Bytes{}, Bytes{0x82, 0x01}, Bytes{0x81, 0x85, 0x80}, Bytes{0x82, 0x83, 0x81, 1, 2, 3}}) {
    auto index = SkipIndex::open(common::OwnedBytes(Bytes(bad)));
    ASSERT_FALSE(index.has_value()) << hex(bad);
    EXPECT_EQ(index.error().kind(), common::IoErrorKind::InvalidData);
  }
}

TEST(SkipIndex, SeekingThroughDamagedLayersFindsNothingInsteadOfReadingPastThem) {
  Bytes bytes = serialize(contiguous(9));
  // Layer 1's first checkpoint points at byte 0x7F of layer 0, past its end.
  Bytes far = bytes;
  far[5] = 0xFF;
  EXPECT_FALSE(open_index(far).seek(0).has_value());
  // A layer-0 block that does not decode ends the layer.
  Bytes cut = bytes;
  for (std::size_t i = 10; i < 15; ++i) cut[i] = 0x01;  // a count without a stop bit in 5 bytes
  const SkipIndex index = open_index(cut);
  EXPECT_FALSE(index.seek(0).has_value());
  std::size_t n = 0;
  for ([[maybe_unused]] const Checkpoint& c : index.checkpoints()) ++n;
  EXPECT_EQ(n, 0u);
}

TEST(CheckpointBlock, DeserializeEdgeCases) {
  CheckpointBlock block;
  common::ByteSpan empty;
  EXPECT_EQ(block.deserialize(empty).error().kind(), common::IoErrorKind::UnexpectedEof);

  Bytes zero = {0x80, 0x99};
  common::ByteSpan z = zero;
  ASSERT_TRUE(block.deserialize(z).has_value());
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(z.size(), 1u);

  // The first byte start runs out: the VInt reader's own message.
  Bytes no_byte_start = {0x81, 0x80, 0x05};
  common::ByteSpan a = no_byte_start;
  auto r = block.deserialize(a);
  EXPECT_EQ(r.error().kind(), common::IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().to_string(), "Reach end of buffer while reading VInt");

  // A count without its final byte within 5 bytes, and pairs cut short.
  for (const Bytes& bad : {Bytes{0x01, 0x01, 0x01, 0x01, 0x01, 0x81}, Bytes{0x82, 0x80, 0x80, 0x81, 0x81}}) {
    common::ByteSpan b = bad;
    EXPECT_EQ(block.deserialize(b).error().kind(), common::IoErrorKind::InvalidData) << hex(bad);
    EXPECT_TRUE(block.empty());
  }

  // Documents past the largest DocId.
  Bytes overflow = {0x82, 0x7E, 0x7F, 0x7F, 0x7F, 0x8F, 0x80, 0x81, 0x81, 0x81, 0x81};
  common::ByteSpan o = overflow;
  EXPECT_EQ(block.deserialize(o).error().kind(), common::IoErrorKind::InvalidData);
}

TEST(CheckpointBlock, RoundTrip) {
  CheckpointBlock block;
  for (const Checkpoint& c : contiguous(5, 300)) block.push(c);
  Bytes bytes;
  block.serialize(bytes);
  CheckpointBlock back;
  common::ByteSpan span = bytes;
  ASSERT_TRUE(back.deserialize(span).has_value());
  EXPECT_TRUE(span.empty());
  EXPECT_EQ(back.checkpoints(), block.checkpoints());
}

TEST(CheckpointBlockDeathTest, CheckpointsThatDoNotFollowStopTheProcess) {
  CheckpointBlock block;
  block.push(Checkpoint{0, 2, 0, 10});
  EXPECT_DEATH(block.push(Checkpoint{3, 4, 10, 20}), "assertion failed: checkpoint.follows\\(prev_checkpoint\\)");
}

}  // namespace
}  // namespace sarvik
