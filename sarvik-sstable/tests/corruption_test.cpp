// Damaged tables: every fault is an error, never a crash or a read past the
// bytes; and keys out of order stop the writer.

#include <algorithm>

#include "delta_reader.hpp"
#include "sarvik/sstable/error.hpp"
#include "test_util.hpp"

namespace sarvik::sstable {
namespace {

using namespace testing;
using common::IoErrorKind;

// A single-block table around a hand-made data region.
Bytes single_block_table(const Bytes& blocks, std::uint64_t num_keys) {
  Bytes out = blocks;
  out.insert(out.end(), {0, 0, 0, 0});
  Bytes tail(28);
  put_u64(tail, 0, 0);                     // FST length
  put_u64(tail, 8, out.size());            // index offset
  put_u64(tail, 16, num_keys);
  put_u32(tail, 24, 3);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

template <class S = VoidSSTable>
common::IoError open_error(const Bytes& bytes) {
  auto d = Dictionary<S>::from_bytes(common::OwnedBytes(bytes));
  EXPECT_FALSE(d.has_value());
  return d ? common::IoError::from_kind(IoErrorKind::Other) : d.error();
}

template <class S = VoidSSTable>
common::IoError stream_error(const Bytes& bytes) {
  auto dict = open_dict<S>(bytes);
  auto stream = dict.range().into_stream();
  if (!stream) return stream.error();
  while (stream->advance()) {
  }
  EXPECT_TRUE(stream->error().has_value());
  return stream->error().value_or(common::IoError::from_kind(IoErrorKind::Other));
}

void expect_corruption(const common::IoError& e) {
  EXPECT_EQ(e.kind(), IoErrorKind::InvalidData) << e.to_string();
  EXPECT_EQ(e.to_string().rfind("SSTable corruption", 0), 0u) << e.to_string();
}

TEST(SSTableCorruption, Footer) {
  expect_corruption(open_error(Bytes(19, 0)));
  // Version 4.
  Bytes v4 = build_void({"a", "b"});
  put_u32(v4, v4.size() - 4, 4);
  const common::IoError e = open_error(v4);
  EXPECT_EQ(e.kind(), IoErrorKind::Other);
  EXPECT_EQ(e.to_string(), "Unsuported sstable version, expected one of [2, 3], found 4");
  // Index offset past the footer.
  Bytes far = build_void({"a", "b"});
  put_u64(far, far.size() - 20, far.size());
  expect_corruption(open_error(far));
  // Index region too short for its FST length.
  Bytes short_index = build_void({"a"});
  put_u64(short_index, short_index.size() - 20, short_index.size() - 20 - 4);
  expect_corruption(open_error(short_index));
}

class MultiBlockCorruption : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = build_void(numbered_keys(20000));
    index_offset_ = get_u64(bytes_, bytes_.size() - 20);
    fst_len_pos_ = bytes_.size() - 28;
    fst_len_ = get_u64(bytes_, fst_len_pos_);
    store_pos_ = index_offset_ + fst_len_;
    meta_len_ = get_u64(bytes_, store_pos_);
    ASSERT_GT(fst_len_, 0u);
    ASSERT_EQ(meta_len_ % 36, 0u);
  }
  Bytes bytes_;
  std::uint64_t index_offset_ = 0, fst_len_pos_ = 0, fst_len_ = 0, store_pos_ = 0, meta_len_ = 0;
};

TEST_F(MultiBlockCorruption, IndexRegion) {
  {  // FST length past the region.
    Bytes b = bytes_;
    put_u64(b, fst_len_pos_, b.size());
    expect_corruption(open_error(b));
  }
  {  // An FST that does not open.
    Bytes b = bytes_;
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(index_offset_),
              b.begin() + static_cast<std::ptrdiff_t>(index_offset_ + fst_len_), 0xAB);
    expect_corruption(open_error(b));
  }
  for (const std::uint64_t bad_len : {meta_len_ - 1, meta_len_ + 1, std::uint64_t{1} << 60, std::uint64_t{0}}) {
    Bytes b = bytes_;
    put_u64(b, store_pos_, bad_len);  // not whole metas, past the region, or no group
    expect_corruption(open_error(b));
  }
  {  // A group offset past the packed entries.
    Bytes b = bytes_;
    put_u64(b, store_pos_ + 8, 1u << 30);
    expect_corruption(open_error(b));
  }
  for (const std::size_t width_at : {32u, 33u}) {  // widths the reader does not take
    Bytes b = bytes_;
    b[store_pos_ + 8 + width_at] = 57;
    expect_corruption(open_error(b));
  }
}

TEST_F(MultiBlockCorruption, BlockAddressPastTheData) {
  Bytes b = bytes_;
  put_u64(b, store_pos_ + 8 + 8, std::uint64_t{1} << 40);  // reference start of group 0
  auto dict = open_dict(b);
  auto stream = dict.range().ge("key000000").into_stream();
  ASSERT_FALSE(stream.has_value());
  expect_corruption(stream.error());
}

TEST(SSTableCorruption, KeyEntries) {
  // keep 3 on the first key of a block.
  expect_corruption(stream_error(single_block_table({3, 0, 0, 0, 0, 0x13, 'x'}, 1)));
  // keep longer than the previous key within a block.
  expect_corruption(stream_error(single_block_table({5, 0, 0, 0, 0, 0x10, 'a', 0x12, 'b'}, 2)));
  // A suffix running past the block.
  expect_corruption(stream_error(single_block_table({4, 0, 0, 0, 0, 0x50, 'a', 'b'}, 1)));
  // A long header whose LEB128 values are cut off.
  expect_corruption(stream_error(single_block_table({3, 0, 0, 0, 0, 0x01, 0x80}, 1)));
  // Range values: one value for two keys.
  expect_corruption(stream_error<RangeSSTable>(single_block_table({8, 0, 0, 0, 0, 2, 0, 3, 0x10, 'a', 0x10, 'b'}, 2)));
  // Range values: a count larger than the block.
  expect_corruption(stream_error<RangeSSTable>(single_block_table({6, 0, 0, 0, 0, 0xFF, 0x7F, 0, 0x10, 'a'}, 1)));
}

TEST(SSTableCorruption, BlockFraming) {
  // Content cut short, and a length without its flag byte.
  for (const Bytes& data : {Bytes{100, 0, 0, 0, 0, 0x10, 'a'}, Bytes{2, 0, 0, 0}}) {
    Reader<VoidSSTable> reader{common::OwnedBytes(data)};
    auto r = reader.advance();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), IoErrorKind::UnexpectedEof);
    EXPECT_EQ(r.error().to_string(), "failed to read block content");
  }
  Reader<VoidSSTable> reader{common::OwnedBytes(Bytes{5, 0, 0})};
  auto r = reader.advance();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "failed to read block_len");
}

TEST(SSTableCorruption, ZstdFrames) {
  // A frame that declares 1 GiB of content: refused before allocating.
  // Byte vectors sized once and filled in place: g++ 12 Release warns
  // (-Warray-bounds) on inserting after a few known bytes.
  Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0xE0,  // magic, single segment, 8-byte content size
                 0,    0,    0,    0,    0,    0, 0, 0,  // the content size
                 0x01, 0x00, 0x00};                     // last block, raw, empty
  put_u64(frame, 5, std::uint64_t{1} << 30);
  Bytes block(5 + frame.size());
  put_u32(block, 0, static_cast<std::uint32_t>(frame.size() + 1));
  block[4] = 1;
  std::copy(frame.begin(), frame.end(), block.begin() + 5);
  expect_corruption(stream_error(single_block_table(block, 1)));

  // A compressed block with damaged bytes: an error of kind other (or invalid data).
  Bytes good = build_void({std::string(3000, 'q')});
  ASSERT_EQ(good[4], 1);
  for (std::size_t i = 9; i < 5 + get_u32(good, 0) - 1; ++i) good[i] ^= 0x5A;
  const common::IoError e = stream_error(good);
  EXPECT_TRUE(e.kind() == IoErrorKind::Other || e.kind() == IoErrorKind::InvalidData) << e.to_string();
}

using SSTableWriterDeathTest = ::testing::Test;

TEST(SSTableWriterDeathTest, KeysMustIncreaseOverTheWholeTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(build_void({"b", "a"}), "Keys should be increasing. \\(\\[98\\] > \\[97\\]\\)");
  EXPECT_DEATH(build_void({"a", "a"}), "Keys should be increasing");
  EXPECT_DEATH(build_void({"", ""}), "Keys should be increasing");
  // The first key of a new block equal to, or below, the last key of the previous block.
  auto keys = numbered_keys(10000);
  const std::uint64_t first_of_block_1 = *open_dict(build_void(keys)).sstable_index().get_block(1).transform(
      [](const BlockAddr& a) { return a.first_ordinal; });
  keys.resize(first_of_block_1);
  auto repeated = keys;
  repeated.push_back(keys.back());
  EXPECT_DEATH(build_void(repeated), "Keys should be increasing");
  auto smaller = keys;
  smaller.push_back("a");
  EXPECT_DEATH(build_void(smaller), "Keys should be increasing");
}

}  // namespace
}  // namespace sarvik::sstable
