// Column indexes: exact bytes of optional indexes, rank and select across
// dense, sparse and empty blocks, multivalued lookups, and damaged indexes.

#include "sarvik/columnar/column_index/column_index.hpp"

#include <gtest/gtest.h>

#include <random>

#include "sarvik/common/endian.hpp"
#include "test_util.hpp"

namespace sarvik::columnar {
namespace {

using common::IoErrorKind;
using testing::Bytes;
using testing::hex;
using testing::multivalued_bytes;
using testing::optional_bytes;

// Opens the bytes and, on failure, records a non-fatal failure with the error text. It then
// returns a default ColumnIndex so the rest of the test still runs.
ColumnIndex open(const Bytes& bytes) {
  auto index = open_column_index(common::OwnedBytes(bytes));
  EXPECT_TRUE(index.has_value()) << (index ? "" : index.error().to_string());
  return index ? *index : ColumnIndex();
}

// If the bytes open anyway, the failed EXPECT_FALSE is recorded and an Other-kind error is
// returned, so the caller's kind and message checks also fail instead of reading a missing error.
common::IoError open_error(const Bytes& bytes) {
  auto index = open_column_index(common::OwnedBytes(bytes));
  EXPECT_FALSE(index.has_value());
  return index ? common::IoError::from_kind(IoErrorKind::Other) : index.error();
}

// std::get throws if the index did not open as an optional index, which ends the test at this
// call.
const OptionalIndex& optional_of(const ColumnIndex& index) { return std::get<OptionalIndex>(index.variant()); }

TEST(OptionalIndexTest, ExactBytes) {
  // The expected bytes follow the layout checked in BlockKindsBySize. The sets {1, 3, 4} in 10
  // rows give code 01, a one-byte VInt of 10, three u16 offsets, one meta holding count - 1 = 2 in
  // its upper half, and a u16 block count of 1. The empty set keeps only the code, the VInt and a
  // zero block count.
  EXPECT_EQ(hex(optional_bytes({1, 3, 4}, 10)), "01 8A 01 00 03 00 04 00 00 00 02 00 01 00");
  EXPECT_EQ(hex(optional_bytes({}, 10)), "01 8A 00 00");
  common::VecWriter w;
  // A full index serializes to the single code byte 0, and the call reports that one byte was
  // written.
  EXPECT_EQ(serialize_column_index({SerializableColumnIndex::Full{}}, w).value_or(0), 1u);
  EXPECT_EQ(hex(w.bytes()), "00");
}

TEST(OptionalIndexTest, BlockKindsBySize) {
  // 5,119 rows: sparse, 2 bytes each; 5,120: dense, 10,240 bytes; a full
  // block stores count - 1 = 65,535.
  struct Case {
    RowId count;
    std::size_t data_len;
    bool dense;
  };
  // 5,119 rows spaced 12 apart end at row 61,416, so all of them stay in block 0 and take 5,119 *
  // 2 = 10,238 sparse bytes. At 5,120 rows the sparse size would equal the 10,240 dense bytes, and
  // the index is built dense.
  for (const Case c : {Case{5119, 10238, false}, Case{5120, 10240, true}, Case{65536, 10240, true}}) {
    std::vector<RowId> rows;
    for (RowId i = 0; i < c.count; ++i) rows.push_back(c.count == 65536 ? i : i * 12);
    const Bytes bytes = optional_bytes(rows, 65536);
    // code, VInt 65,536 (3 bytes), data, one meta, the u16 count.
    ASSERT_EQ(bytes.size(), 1 + 3 + c.data_len + 4 + 2) << c.count;
    // The single meta starts right after the data, at 1 + 3 + data_len. Its upper 16 bits hold
    // count - 1, so 65,536 rows store 65,535 and still fit.
    EXPECT_EQ(common::load_le<std::uint32_t>(bytes.data() + 4 + c.data_len), (c.count - 1) << 16);
    const ColumnIndex index = open(bytes);
    const OptionalIndex& optional = optional_of(index);
    EXPECT_EQ(optional.block_metas()[0].dense, c.dense);
    EXPECT_EQ(optional.num_non_null_rows(), c.count);
    auto cursor = optional.select_cursor();
    for (RowId r = 0; r < c.count; ++r) {
      // rank and select must be inverses. The r-th set row has rank r, and selecting r returns it.
      ASSERT_EQ(optional.rank(rows[r]), r);
      ASSERT_EQ(cursor.select(r), rows[r]);
    }
  }
}

TEST(OptionalIndexTest, RankAndSelectAcrossBlocks) {
  // Block 0 empty, block 1 sparse, block 2 dense, block 3 sparse and partial.
  const RowId num_rows = 3 * 65536 + 1000;
  std::vector<RowId> rows;
  // A fixed seed keeps the row set, and so each block's kind, the same on every run.
  std::mt19937 rng(3);
  // Starting at 65,536 leaves block 0 with no rows. Blocks 1 and 3 keep about one row in 40, which
  // stays sparse. Block 2 keeps about half of its 65,536 rows, which comes out dense.
  for (RowId r = 65536; r < num_rows; ++r) {
    const std::uint32_t block = r >> 16;
    if ((block == 2 && rng() % 2 == 0) || (block != 2 && rng() % 40 == 0)) rows.push_back(r);
  }
  // Setting the last row guarantees block 3 has at least one row, so it gets a meta, giving 4
  // metas.
  rows.push_back(num_rows - 1);
  const ColumnIndex index = open(optional_bytes(rows, num_rows));
  const OptionalIndex& optional = optional_of(index);
  ASSERT_EQ(optional.block_metas().size(), 4u);
  EXPECT_EQ(optional.block_metas()[0].num_non_null_rows, 0u);
  EXPECT_FALSE(optional.block_metas()[1].dense);
  EXPECT_TRUE(optional.block_metas()[2].dense);

  std::vector<bool> has(num_rows, false);
  for (RowId r : rows) has[r] = true;
  RowId rank = 0;
  // rank(r) counts set rows strictly before r. A set row maps to the one value row [rank, rank +
  // 1); an unset row maps to an empty range.
  for (RowId r = 0; r < num_rows; ++r) {
    ASSERT_EQ(optional.rank(r), rank) << r;
    ASSERT_EQ(index.has_value(r), has[r]) << r;
    const RowRange ids = index.value_row_ids(r);
    if (has[r]) {
      ASSERT_EQ(ids.start, rank);
      ASSERT_EQ(ids.end, rank + 1);
      ++rank;
    } else {
      ASSERT_EQ(ids.start, ids.end);
    }
  }
  EXPECT_EQ(optional.rank(num_rows), optional.num_non_null_rows());
  // Ranks at or past num_rows, up to the largest RowId, clamp to the total count.
  EXPECT_EQ(optional.rank(~0u), optional.num_non_null_rows());

  // Documents to value rows and back, over a window that crosses 65,536 x 2.
  const RowRange docs{2 * 65536 - 300, 2 * 65536 + 300};
  const RowRange value_rows = index.docid_range_to_rowids(docs);
  std::vector<RowId> batch;
  for (RowId v = value_rows.start; v < value_rows.end; ++v) batch.push_back(v);
  // Each value row id in the batch is replaced, in place, by the document that holds it. Going
  // rows to values and back must return exactly the set documents of the window.
  index.select_batch_in_place(docs.start, batch);
  std::vector<RowId> expected;
  for (RowId r = docs.start; r < docs.end; ++r) {
    if (has[r]) expected.push_back(r);
  }
  EXPECT_EQ(batch, expected);
}

TEST(OptionalIndexTest, RowsOnlyInALaterBlock) {
  // 131,080 rows need 3 blocks, and blocks 0 and 1 get metas even though all rows sit in block 2.
  // The rank of 131,074 is 1 because only 131,072 precedes it.
  const ColumnIndex index = open(optional_bytes({131072, 131075}, 131080));
  const OptionalIndex& optional = optional_of(index);
  EXPECT_EQ(optional.block_metas().size(), 3u);
  EXPECT_EQ(optional.rank(5), 0u);
  EXPECT_EQ(optional.rank(70000), 0u);
  EXPECT_EQ(optional.rank(131074), 1u);
  EXPECT_FALSE(index.has_value(131073));
  std::vector<RowId> batch{0, 1};
  index.select_batch_in_place(0, batch);
  EXPECT_EQ(batch, (std::vector<RowId>{131072, 131075}));
}

TEST(ColumnIndexTest, FullAndEmpty) {
  // Code 0 opens a full index, where every document has exactly one value at the same row id, so
  // mapping and selecting are the identity.
  const ColumnIndex full = open({0});
  EXPECT_TRUE(full.has_value(12));
  EXPECT_EQ(full.value_row_ids(12).start, 12u);
  EXPECT_EQ(full.value_row_ids(12).end, 13u);
  EXPECT_EQ(full.docid_range_to_rowids({3, 9}).end, 9u);
  std::vector<RowId> batch{4, 5};
  full.select_batch_in_place(0, batch);
  EXPECT_EQ(batch, (std::vector<RowId>{4, 5}));

  // An empty index over 10 rows maps every document and range to nothing, and selecting clears the
  // batch.
  const ColumnIndex empty(ColumnIndex::Empty{10});
  EXPECT_FALSE(empty.has_value(3));
  EXPECT_EQ(empty.value_row_ids(3).end, 0u);
  EXPECT_EQ(empty.docid_range_to_rowids({0, 10}).end, 0u);
  empty.select_batch_in_place(0, batch);
  EXPECT_TRUE(batch.empty());
}

TEST(MultivaluedIndexTest, LookupsBothWays) {
  // Starts {0, 2, 4, 5} give doc 0 the values [0, 2), doc 1 the values [2, 4) and doc 2 the values
  // [4, 5).
  const ColumnIndex index = open(multivalued_bytes({0, 2, 4, 5}));
  EXPECT_TRUE(index.has_value(0));
  EXPECT_EQ(index.value_row_ids(1).start, 2u);
  EXPECT_EQ(index.value_row_ids(1).end, 4u);
  struct RangeCase {
    RowRange docs;
    RowRange rows;
  };
  // In these cases the document range includes its end. {0, 1} covers docs 0 and 1, giving rows
  // 0..4. {1, 3} runs past the last doc and stops at its end, row 5.
  for (const auto& c : {RangeCase{{0, 1}, {0, 4}}, RangeCase{{1, 3}, {2, 5}}, RangeCase{{0, 3}, {0, 5}}}) {
    const RowRange got = index.docid_range_to_rowids(c.docs);
    EXPECT_EQ(got.start, c.rows.start) << c.docs.start << ".." << c.docs.end;
    EXPECT_EQ(got.end, c.rows.end) << c.docs.start << ".." << c.docs.end;
  }
  std::vector<RowId> batch{0, 1, 3};
  // Value rows 0 and 1 both belong to doc 0 and row 3 to doc 1. The repeated doc is written once,
  // so three rows become {0, 1}.
  index.select_batch_in_place(0, batch);
  EXPECT_EQ(batch, (std::vector<RowId>{0, 1}));
  batch = {2, 4};
  index.select_batch_in_place(0, batch);
  EXPECT_EQ(batch, (std::vector<RowId>{1, 2}));
}

TEST(MultivaluedIndexTest, RowsWithoutValuesAndABlockBoundary) {
  // 70,000 rows; every third row has no value, the others one or two.
  std::vector<RowId> starts{0};
  // Row r adds no value when r % 3 == 0, and otherwise 1 + r % 2 values. Rows 0, 1 and 2 therefore
  // hold 0, 2 and 1 values, and the starts begin 0, 0, 2, 3.
  for (RowId r = 0; r < 70000; ++r) starts.push_back(starts.back() + (r % 3 == 0 ? 0 : 1 + r % 2));
  const ColumnIndex index = open(multivalued_bytes(starts));
  for (RowId r : {0u, 1u, 2u, 65535u, 65536u, 65537u, 69999u}) {
    EXPECT_EQ(index.has_value(r), r % 3 != 0) << r;
    EXPECT_EQ(index.value_row_ids(r).start, starts[r]) << r;
    EXPECT_EQ(index.value_row_ids(r).end, starts[r + 1]) << r;
  }
  const RowRange docs{65530, 65540};
  const RowRange rows = index.docid_range_to_rowids(docs);
  EXPECT_EQ(rows.start, starts[docs.start]);
  // The window 65,530..65,540 crosses the 65,536 boundary. Its rows run to starts[docs.end + 1],
  // so doc 65,540 is included, matching the <= loop below.
  EXPECT_EQ(rows.end, starts[docs.end + 1]);
  std::vector<RowId> batch;
  for (RowId v = rows.start; v < rows.end; ++v) batch.push_back(v);
  index.select_batch_in_place(docs.start, batch);
  std::vector<RowId> expected;
  for (RowId r = docs.start; r <= docs.end; ++r) {
    if (r % 3 != 0) expected.push_back(r);
  }
  EXPECT_EQ(batch, expected);
}

// ---- damaged indexes ---------------------------------------------------------

TEST(ColumnIndexCorruptionTest, CodeAndEmptyBuffer) {
  // An empty buffer is reported as UnexpectedEof with its own message. An unknown cardinality code
  // such as 3 is InvalidData.
  const auto empty = open_error({});
  EXPECT_EQ(empty.kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(empty.to_string(), kEmptyColumnIndexMessage);
  const auto code3 = open_error({3});
  EXPECT_EQ(code3.kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(code3.to_string(), kInvalidCardinalityMessage);
}

TEST(ColumnIndexCorruptionTest, OptionalIndexes) {
  // Row 70,000 lands in block 1 at offset 70,000 - 65,536 = 4,464. That block holds only 70,010 -
  // 65,536 = 4,474 rows.
  const Bytes good = optional_bytes({1, 3, 4, 70000}, 70010);
  ASSERT_TRUE(open_column_index(common::OwnedBytes(good)).has_value());
  // Copies the clean bytes and overwrites one four-byte word in host byte order, which the metas
  // are expected to match.
  auto with_u32 = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // The two 4-byte metas sit just before the trailing u16 block count.
  const std::size_t metas = good.size() - 2 - 8;
  const Bytes cases[] = {
      {1},                                   // no block count
      {1, 0x8A, 0x05, 0x00},                 // 5 metas in no bytes
      {1, 0x00, 0x00},                       // VInt cut short
      Bytes{1, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00},  // more than 2^32 - 1 rows
      with_u32(metas, 3 << 16),              // block 0 of 4 rows: block 1 runs past the data
      with_u32(metas + 4, 0),                // block 0 twice: not ascending
      with_u32(metas + 4, 5),                // block 5 past the 70,010 rows
      with_u32(metas + 4, 1 | (9000u << 16)),  // 9,001 rows in a block of 4,474
  };
  // Each damaged header or meta must be refused with InvalidData, not opened.
  for (const Bytes& bad : cases) {
    EXPECT_EQ(open_error(bad).kind(), IoErrorKind::InvalidData) << hex(bad);
  }
  // Sparse offsets not ascending, or past the rows of a partial block.
  Bytes unsorted = good;
  unsorted[1 + 3 + 2] = 9;  // second offset 3 -> 9 > 4
  EXPECT_EQ(open_error(unsorted).kind(), IoErrorKind::InvalidData);
  Bytes past = good;
  past[1 + 3 + 6] = 0xFF;  // block 1 offset 4,464 -> 4,607, past its 4,474 rows
  past[1 + 3 + 7] = 0x11;
  EXPECT_EQ(open_error(past).kind(), IoErrorKind::InvalidData);
  // A dense block whose stored rank or bits disagree.
  std::vector<RowId> dense_rows;
  for (RowId r = 0; r < 6000; ++r) dense_rows.push_back(r);
  // All 6,000 rows are set, so block 0 is dense. 1 + 2 skips the code and the two-byte VInt of
  // 6,000. The 10 * n steps divide 10,240 dense bytes per 65,536 rows into units of 10 bytes per
  // 64 rows, so unit 100 begins at row 6,400.
  const Bytes dense = optional_bytes(dense_rows, 6000);
  ASSERT_TRUE(open_column_index(common::OwnedBytes(dense)).has_value());
  Bytes bad_rank = dense;
  bad_rank[1 + 2 + 10 * 5 + 8] ^= 1;
  EXPECT_EQ(open_error(bad_rank).kind(), IoErrorKind::InvalidData);
  Bytes bad_bits = dense;
  bad_bits[1 + 2 + 10 * 100] = 1;  // a row past the 6,000
  EXPECT_EQ(open_error(bad_bits).kind(), IoErrorKind::InvalidData);
}

TEST(ColumnIndexCorruptionTest, MultivaluedIndexes) {
  // One start offset only.
  EXPECT_EQ(open_error(multivalued_bytes({0})).kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(open_error(multivalued_bytes({})).kind(), IoErrorKind::InvalidData);
  // Nested codec errors propagate.
  EXPECT_EQ(open_error({2, 7}).to_string(), kFailedToReadCodecTypeMessage);
  // Offsets that go down give empty ranges, never a reversed one.
  const ColumnIndex index = open(multivalued_bytes({0, 5, 2, 6}));
  EXPECT_EQ(index.value_row_ids(1).start, 5u);
  EXPECT_EQ(index.value_row_ids(1).end, 5u);
  EXPECT_FALSE(index.has_value(1));
  EXPECT_FALSE(index.has_value(3));
  // Value rows past the last offset stop at the last row.
  std::vector<RowId> batch{5, 40, 41};
  index.select_batch_in_place(1, batch);
  // Value row 5 and rows 40 and 41, past the last offset 6, all resolve to the last doc, 2, which
  // is written once.
  EXPECT_EQ(batch, (std::vector<RowId>{2}));
}

// The test passes as long as no call on a truncated or bit-flipped index crashes or reads outside
// its buffer; it does not check the results.
TEST(ColumnIndexCorruptionTest, DamagedIndexesNeverReadOutOfBounds) {
  std::vector<RowId> rows;
  for (RowId r = 0; r < 9000; r += 2) rows.push_back(r);
  const std::vector<Bytes> goods = {optional_bytes({1, 3, 4, 70000}, 70010), optional_bytes(rows, 9000),
                                    multivalued_bytes({0, 2, 2, 7, 9})};
  auto exercise = [](const Bytes& bytes) {
    auto index = open_column_index(common::OwnedBytes(bytes));
    if (!index) return;
    RowId num_rows = 0;
    // Only optional and multivalued indexes report num_rows; for a full index it stays 0.
    if (auto* o = std::get_if<OptionalIndex>(&index->variant())) num_rows = o->num_rows();
    if (auto* m = std::get_if<MultivaluedIndex>(&index->variant())) num_rows = m->num_rows();
    // Every 7th row, up to 80,000, keeps each damaged input quick to query.
    for (RowId r = 0; r < std::min<RowId>(num_rows, 80000); r += 7) {
      (void)index->has_value(r);
      (void)index->value_row_ids(r);
    }
    const RowRange value_rows = index->docid_range_to_rowids({0, num_rows});
    std::vector<RowId> batch;
    for (RowId v = value_rows.start; v < std::min<RowId>(value_rows.end, 100000); ++v) batch.push_back(v);
    // The batch is selected only when it starts no earlier than doc 0's first value row, the same
    // case the tests above exercise.
    if (!batch.empty() && index->value_row_ids(0).start <= batch.front()) index->select_batch_in_place(0, batch);
  };
  for (const Bytes& good : goods) {
    for (std::size_t len = 0; len < std::min<std::size_t>(good.size(), 64); ++len) {
      exercise(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len)));
    }
    // Large inputs are flipped at every 37th byte to bound the run time. Small ones are flipped at
    // every byte, each with masks for the low bit, the high bit and all bits.
    for (std::size_t pos = 0; pos < good.size(); pos += (good.size() > 200 ? 37 : 1)) {
      for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        Bytes bad = good;
        bad[pos] ^= flip;
        exercise(bad);
      }
    }
  }
}

}  // namespace
}  // namespace sarvik::columnar
