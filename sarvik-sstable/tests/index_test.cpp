// The block index: separators, the block address store, the three index
// kinds and key-range streams over them.

#include <random>

#include "block_addr.hpp"
#include "delta_writer.hpp"
#include "sarvik/sstable/sstable_index.hpp"
#include "sstable_index_kinds.hpp"
#include "vint.hpp"
#include "test_util.hpp"

namespace sarvik::sstable {
namespace {

using namespace testing;

// Returns the separator the builder keeps for one block whose last key is `left`, once the next
// block starts with `right`.
std::string shortened(const std::string& left, const std::string& right) {
  SSTableIndexBuilder builder;
  builder.add_block(span_of(left), {0, 10}, 0);
  builder.shorten_last_block_key_given_next_key(span_of(right));
  return str_of(builder.blocks().back().last_key_or_greater);
}

TEST(SSTableIndex, SeparatorShortening) {
  // The expected values show that a separator next to the following key is kept. Otherwise the
  // byte after the first difference is raised and the rest dropped, as in "abcdef" to "abce", and
  // "abzz" to "ab{" because raising 'b' would reach 'c'. Trailing 0xFF bytes, or a prefix of the
  // next key, leave it unchanged.
  EXPECT_EQ(shortened("abc", "abd"), "abc");
  EXPECT_EQ(shortened("abcdef", "abd"), "abce");
  EXPECT_EQ(shortened("abzz", "ac"), "ab{");
  EXPECT_EQ(shortened("ab\xFF\xFF", "ac"), "ab\xFF\xFF");
  EXPECT_EQ(shortened("abc", "abcd"), "abc");
}

TEST(SSTableIndex, BlockAddrStoreWorkedExample) {
  BlockAddrStoreWriter writer;
  writer.write_block_meta({{0, 100}, 0});
  writer.write_block_meta({{100, 250}, 40});
  writer.write_block_meta({{250, 300}, 70});
  common::VecWriter out;
  ASSERT_TRUE(writer.serialize(out).has_value());
  const Bytes& b = out.bytes();
  // An 8-byte metadata length, one 36-byte group meta, then 4 bytes of packed entries for the
  // three blocks.
  ASSERT_EQ(b.size(), 8u + 36 + 4);
  EXPECT_EQ(get_u64(b, 0), 36u);
  EXPECT_EQ(get_u64(b, 8), 0u);    // offset
  EXPECT_EQ(get_u64(b, 16), 0u);   // reference start
  EXPECT_EQ(get_u64(b, 24), 0u);   // reference ordinal
  EXPECT_EQ(get_u32(b, 32), 110u); // range slope
  EXPECT_EQ(get_u32(b, 36), 37u);  // ordinal slope
  EXPECT_EQ(b[40], 4);             // ordinal width
  EXPECT_EQ(b[41], 6);             // range width
  EXPECT_EQ(b[42], 2);             // blocks - 1
  EXPECT_EQ(b[43], 0);
  EXPECT_EQ(Bytes(b.begin() + 44, b.end()), (Bytes{0xD6, 0xFA, 0x24, 0x00}));

  auto store = BlockAddrStore::open(common::OwnedBytes(b));
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->get(0), (BlockAddr{{0, 100}, 0}));
  EXPECT_EQ(store->get(1), (BlockAddr{{100, 250}, 40}));
  EXPECT_EQ(store->get(2), (BlockAddr{{250, 300}, 70}));
  EXPECT_FALSE(store->get(3).has_value());
  // The block found is the last one whose first ordinal is <= ord: 69 is still block 1 because
  // block 2 starts at 70, and 1000 falls in the last block.
  EXPECT_EQ(store->binary_search_ord(40).first, 1u);
  EXPECT_EQ(store->binary_search_ord(69).first, 1u);
  EXPECT_EQ(store->binary_search_ord(1000).first, 2u);
}

TEST(SSTableIndex, GroupOfOneBlock) {
  BlockAddrStoreWriter writer;
  writer.write_block_meta({{0, 77}, 0});
  common::VecWriter out;
  ASSERT_TRUE(writer.serialize(out).has_value());
  const Bytes& b = out.bytes();
  EXPECT_EQ(get_u32(b, 32), 77u);  // range slope = length
  // A lone block still forms a group: its range slope is its own length, and a single packed byte
  // follows.
  EXPECT_EQ(b[41], 1);             // range width 1
  EXPECT_EQ(Bytes(b.begin() + 44, b.end()), Bytes{0x01});
  auto store = BlockAddrStore::open(common::OwnedBytes(b));
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->get(0), (BlockAddr{{0, 77}, 0}));
}

TEST(SSTableIndex, GroupsOf128Blocks) {
  for (const std::size_t n : {128u, 129u, 300u}) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::vector<BlockAddr> blocks;
    std::uint64_t start = 0;
    std::uint64_t ord = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Each block is 3000 to 4999 bytes and starts where the previous one ends. First ordinals
      // grow by 1 to 400, so neighbouring blocks can be one ordinal apart.
      const std::uint64_t len = 3000 + rng() % 2000;
      blocks.push_back({{start, start + len}, ord});
      start += len;
      ord += 1 + rng() % 400;
    }
    BlockAddrStoreWriter writer;
    for (const BlockAddr& a : blocks) writer.write_block_meta(a);
    common::VecWriter out;
    ASSERT_TRUE(writer.serialize(out).has_value());
    auto store = BlockAddrStore::open(common::OwnedBytes(out.bytes()));
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->num_groups(), (n + 127) / 128);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(store->get(i), blocks[i]) << i;
      ASSERT_EQ(store->binary_search_ord(blocks[i].first_ordinal).first, i);
      // ord + 1 lies in the next block only when that block starts exactly there.
      ASSERT_EQ(store->binary_search_ord(blocks[i].first_ordinal + 1).first,
                i + 1 < n && blocks[i + 1].first_ordinal == blocks[i].first_ordinal + 1 ? i + 1 : i);
    }
    EXPECT_FALSE(store->get(n).has_value());
  }
}

TEST(SSTableIndex, SingleBlockTableLocatesEverythingInBlockZero) {
  const Bytes bytes = build_void({"b", "d"});
  auto dict = open_dict(bytes);
  const SSTableIndex& index = dict.sstable_index();
  ASSERT_TRUE(index.is_single_block());
  // With a single block, every key maps to block 0, even one above all stored keys.
  EXPECT_EQ(index.locate_with_key(span_of("zzz")), 0u);
  EXPECT_EQ(index.locate_with_ord(5), 0u);
  const std::uint64_t index_offset = get_u64(bytes, bytes.size() - 20);
  // Any block id returns the one block, which spans the data region up to the index offset and so
  // includes the 4-byte end marker.
  EXPECT_EQ(index.get_block(7), (BlockAddr{{0, index_offset}, 0}));  // end marker included
}

// Keys of 12 to 27 bytes with little shared prefix, so blocks hold ~200 keys.
std::vector<std::string> varied_keys(std::size_t n) {
  std::mt19937 rng(42);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) {
    char buf[64];
    // A zero-padded eight-digit counter comes first, so byte order follows i; 4 to 19 random
    // lowercase letters then vary the length.
    std::snprintf(buf, sizeof buf, "%08zu", i);
    std::string k(buf);
    const std::size_t extra = 4 + rng() % 16;
    for (std::size_t j = 0; j < extra; ++j) k.push_back(static_cast<char>('a' + rng() % 26));
    keys.push_back(k);
  }
  return keys;
}

class MultiBlock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Built once for the suite and freed in TearDownTestSuite; every test reads the same keys and
    // bytes.
    keys_ = new std::vector<std::string>(varied_keys(40000));
    bytes_ = new Bytes(build_void(*keys_));
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete bytes_;
  }
  static std::vector<std::string>* keys_;
  static Bytes* bytes_;
};
std::vector<std::string>* MultiBlock::keys_ = nullptr;
Bytes* MultiBlock::bytes_ = nullptr;

TEST_F(MultiBlock, IndexLocatesKeysAndOrdinals) {
  auto dict = open_dict(*bytes_);
  const SSTableIndex& index = dict.sstable_index();
  ASSERT_TRUE(index.is_v3());
  // Walk the blocks through the index: ranges follow each other and ordinals grow.
  std::vector<BlockAddr> blocks;
  while (auto b = index.get_block(blocks.size())) blocks.push_back(*b);
  ASSERT_GT(blocks.size(), 129u);  // at least two groups
  EXPECT_EQ(blocks.front().byte_range.start, 0u);
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    ASSERT_EQ(blocks[i].byte_range.start, blocks[i - 1].byte_range.end);
    ASSERT_GT(blocks[i].first_ordinal, blocks[i - 1].first_ordinal);
  }
  // The last block ends where the end marker starts.
  EXPECT_EQ(blocks.back().byte_range.end + 4, get_u64(*bytes_, bytes_->size() - 20));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::uint64_t first = blocks[i].first_ordinal;
    ASSERT_EQ(index.locate_with_ord(first), i);
    if (first > 0) {
      // The ordinal just before a block's first ordinal belongs to the block before it.
      ASSERT_EQ(index.locate_with_ord(first - 1), i - 1);
    }
    // The first key of a block, and the last key of the previous one.
    ASSERT_EQ(index.locate_with_key(span_of((*keys_)[first])), i);
    if (first > 0) {
      // The previous block's last key maps to that block, since its separator is at least that key
      // and below this block's first key.
      ASSERT_EQ(index.locate_with_key(span_of((*keys_)[first - 1])), i - 1);
    }
  }
  // Every key begins with a counter below 00040000, so "99999999" sorts above all keys and no
  // block can hold it.
  EXPECT_FALSE(index.locate_with_key(span_of("99999999")).has_value());
}

TEST_F(MultiBlock, StreamsWithBoundsReportTableOrdinals) {
  auto dict = open_dict(*bytes_);
  const auto& keys = *keys_;
  const auto all = drain(*dict.range().into_stream());
  ASSERT_EQ(all.size(), keys.size());
  // Stored keys as bounds: ge starts at the key, lt ends before it.
  for (const auto& [lo, hi] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 1}, {450, 460}, {1000, 5000}, {39990, 40000}, {12345, 12345}}) {
    auto b = dict.range();
    b.ge(span_of(keys[lo]));
    // hi equal to the key count means no upper bound; {12345, 12345} is an empty range.
    if (hi < keys.size()) b.lt(span_of(keys[hi]));
    const auto got = drain(*b.into_stream());
    ASSERT_EQ(got.size(), hi - lo) << lo;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].first, keys[lo + i]);
      // Ordinals count across the whole table: the i-th key returned from lo has ordinal lo + i.
      ASSERT_EQ(got[i].second, lo + i);
    }
  }
  // Bounds between stored keys.
  const auto got = drain(*dict.range().ge(keys[700] + "\x01").lt(keys[703] + "\x01").into_stream());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].second, 701u);
  // Past the last key: nothing, and nothing read.
  EXPECT_TRUE(drain(*dict.range().ge("999").into_stream()).empty());
  // A lower bound above the upper one.
  EXPECT_TRUE(drain(*dict.range().ge(keys[900]).lt(keys[10]).into_stream()).empty());
  // Only an upper bound.
  EXPECT_EQ(drain(*dict.range().lt(keys[3]).into_stream()).size(), 3u);
}

// Writes the values of a version-2 index table, as older writers did.
class IndexValueWriterV2 {
 public:
  void write(const BlockAddr& a) { vals_.push_back(a); }
  // Writes the count, the first block's start, then for each block its length and its first
  // ordinal minus the previous one (the first is taken from 0). Blocks {[0,100),0} and
  // {[100,250),40} give 02 00 64 00 96 01 28.
  void serialize_block(Bytes& out) const {
    vint::serialize_into_vec(vals_.size(), out);
    // No start after the first one is written, so this layout fits only blocks that follow each
    // other.
    vint::serialize_into_vec(vals_.empty() ? 0 : vals_[0].byte_range.start, out);
    std::uint64_t prev = 0;
    for (const BlockAddr& a : vals_) {
      vint::serialize_into_vec(a.byte_range.end - a.byte_range.start, out);
      vint::serialize_into_vec(a.first_ordinal - prev, out);
      prev = a.first_ordinal;
    }
  }
  void clear() { vals_.clear(); }

 private:
  std::vector<BlockAddr> vals_;
};
// A value kind that pairs this writer with the version-2 reader, so that DeltaWriter can write a
// version-2 index table.
struct IndexV2Writable {
  using Value = BlockAddr;
  using ValueWriter = IndexValueWriterV2;
  using ValueReader = sstable_index_v2::IndexValueReader;
};

// The same table with a version-2 index: data region, then the index as a
// table of separators, then the 20-byte footer with version 2.
Bytes as_version_2(const Bytes& v3, std::size_t index_entries_per_block) {
  // Keeps the data region, block addresses and keys of a version-3 table, and rewrites only its
  // index and footer.
  auto dict = open_dict(v3);
  const std::uint64_t index_offset = get_u64(v3, v3.size() - 20);
  Bytes out(v3.begin(), v3.begin() + static_cast<std::ptrdiff_t>(index_offset));
  std::vector<BlockAddr> blocks;
  while (auto b = dict.sstable_index().get_block(blocks.size())) blocks.push_back(*b);
  const auto all = drain(*dict.range().into_stream());
  common::VecWriter index_bytes;
  DeltaWriter<IndexV2Writable> w(index_bytes);
  std::string prev;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // A block's last ordinal is one before the next block's first, or the table's last ordinal for
    // the final block.
    const std::uint64_t last_ord = i + 1 < blocks.size() ? blocks[i + 1].first_ordinal - 1 : all.size() - 1;
    // This separator is the block's full last key, not a shortened one.
    const std::string& sep = all[last_ord].first;
    // Each index block restarts prefix sharing, so its first entry keeps 0 bytes.
    const std::size_t keep = i % index_entries_per_block == 0 ? 0 : common_prefix_len(span_of(prev), span_of(sep));
    w.write_suffix(keep, span_of(sep).subspan(keep));
    w.write_value(blocks[i]);
    prev = sep;
    if ((i + 1) % index_entries_per_block == 0) {
      EXPECT_TRUE(w.flush_block().has_value());
    }
  }
  // Flushes the entries left after the last full group of index_entries_per_block.
  EXPECT_TRUE(w.flush_block().has_value());
  EXPECT_TRUE(std::move(w).finish().has_value());
  out.insert(out.end(), index_bytes.bytes().begin(), index_bytes.bytes().end());
  out.insert(out.end(), {0, 0, 0, 0});
  // The version-2 footer is 20 bytes and has no FST length. The index offset stays the same
  // because the data region is copied unchanged.
  Bytes footer(20);
  put_u64(footer, 0, index_offset);
  put_u64(footer, 8, all.size());
  put_u32(footer, 16, 2);
  out.insert(out.end(), footer.begin(), footer.end());
  return out;
}

TEST_F(MultiBlock, Version2TableReadsLikeVersion3) {
  const Bytes v2 = as_version_2(*bytes_, 50);
  auto dict = open_dict(v2);
  ASSERT_TRUE(dict.sstable_index().is_v2());
  const auto& keys = *keys_;
  EXPECT_EQ(dict.num_terms(), keys.size());
  EXPECT_EQ(drain(*dict.range().into_stream()).size(), keys.size());
  auto v3 = open_dict(*bytes_);
  for (std::size_t ord : {0u, 1u, 2000u, 17777u, 39999u}) {
    // Both index forms must pick the same block for these ordinals and keys.
    EXPECT_EQ(dict.sstable_index().locate_with_ord(ord), v3.sstable_index().locate_with_ord(ord));
    EXPECT_EQ(dict.sstable_index().locate_with_key(span_of(keys[ord])),
              v3.sstable_index().locate_with_key(span_of(keys[ord])));
  }
  const auto got = drain(*dict.range().ge(keys[20000]).lt(keys[20010]).into_stream());
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0], std::make_pair(keys[20000], std::uint64_t{20000}));
  EXPECT_TRUE(drain(*dict.range().ge("999").into_stream()).empty());
}

}  // namespace
}  // namespace sarvik::sstable
