// The compact-space codec: choice of blanks, the code mapping, exact bytes of
// small columns, range searches, and damaged columns.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "column_values/compact_space.hpp"
#include "sarvik/columnar/column_values/u128_codec.hpp"
#include "test_util.hpp"

namespace sarvik::columnar {
namespace {

using common::IoErrorKind;
using common::Ipv6Addr;
using common::u128;
using testing::Bytes;
using testing::hex;

constexpr u128 kMax = ~u128{0};

Bytes serialize_u128(const std::vector<u128>& values) {
  common::VecWriter w;
  EXPECT_TRUE(serialize_compact_space(SliceIterable<u128>(values), w).has_value());
  return w.take();
}

SharedColumnValues<Ipv6Addr> open_mapped(const Bytes& bytes) {
  auto column = open_u128_mapped(common::OwnedBytes(bytes));
  EXPECT_TRUE(column.has_value()) << (column ? "" : column.error().to_string());
  return column ? *column : nullptr;
}

SharedColumnValues<std::uint64_t> open_codes(const Bytes& bytes) {
  auto column = open_u128_as_compact_u64(common::OwnedBytes(bytes));
  EXPECT_TRUE(column.has_value()) << (column ? "" : column.error().to_string());
  return column ? *column : nullptr;
}

common::IoError open_error(const Bytes& bytes) {
  auto column = open_u128_mapped(common::OwnedBytes(bytes));
  EXPECT_FALSE(column.has_value());
  return column ? common::IoError::from_kind(IoErrorKind::Other) : column.error();
}

CompactSpace space_of(std::vector<u128> values, std::uint32_t total = 0) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return get_compact_space(values, total ? total : static_cast<std::uint32_t>(values.size()), kCostPerBlankInBits);
}

TEST(CompactSpaceTest, ExactBytesOfSmallColumns) {
  EXPECT_EQ(hex(serialize_u128({})),
            "80 01 00 00 00 00 00 00 00 00 80 80 80 01 81 80 80 0F 00 00 00");
  EXPECT_EQ(hex(serialize_u128({1})),
            "81 01 01 00 00 00 00 00 00 00 00 81 81 81 01 81 81 80 0F 00 00 00");
}

TEST(CompactSpaceTest, BlanksAndRanges) {
  // No values: one range 0 ..= 0 at code 1.
  EXPECT_EQ(space_of({}).ranges(), (std::vector<RangeMapping>{{0, 0, 1}}));
  // One value: both outer blanks.
  EXPECT_EQ(space_of({1}).ranges(), (std::vector<RangeMapping>{{1, 1, 1}}));
  // 0 and 2^100: more than 32 bits, so the middle blank is taken.
  const CompactSpace wide = space_of({0, u128{1} << 100});
  EXPECT_EQ(wide.ranges(), (std::vector<RangeMapping>{{0, 0, 1}, {u128{1} << 100, u128{1} << 100, 2}}));
  EXPECT_TRUE(wide.amplitude_compact_space() == 2);
  // Neighbours 10 and 13 leave no candidate; 10 and 14 do, but a 3-value gap
  // saves too little over 2 values to pay for its 36 bits.
  EXPECT_EQ(space_of({10, 13}).ranges(), (std::vector<RangeMapping>{{10, 13, 1}}));
  EXPECT_EQ(space_of({10, 14}).ranges(), (std::vector<RangeMapping>{{10, 14, 1}}));
  // Over many rows the same gap pays: 10 ..= 1,000,010 with 1,000 rows.
  const CompactSpace paid = space_of({10, 1'000'010}, 1000);
  EXPECT_EQ(paid.ranges(), (std::vector<RangeMapping>{{10, 10, 1}, {1'000'010, 1'000'010, 2}}));
}

TEST(CompactSpaceTest, StagedBlanksArePaidTogether) {
  // Two gaps of 16 in an amplitude of 35 (6 bits): the first alone saves 1
  // bit a row, both together 4. Over 20 rows the first does not pay its 36
  // bits (20 < 36) but both together do (80 > 72); over 3 rows neither does.
  const std::vector<u128> values{0, 17, 34};
  const CompactSpace few = space_of(values, 3);
  EXPECT_EQ(few.ranges().size(), 1u);
  const CompactSpace many = space_of(values, 20);
  EXPECT_EQ(many.ranges(), (std::vector<RangeMapping>{{0, 0, 1}, {17, 17, 2}, {34, 34, 3}}));
}

TEST(CompactSpaceTest, CodeMapping) {
  const CompactSpace space(std::vector<RangeMapping>{{10, 12, 1}, {100, 100, 4}, {kMax - 1, kMax, 5}});
  EXPECT_EQ(space.u128_to_compact(11), 2u);
  EXPECT_EQ(space.u128_to_compact(100), 4u);
  EXPECT_EQ(space.u128_to_compact(kMax), 6u);
  EXPECT_EQ(space.u128_to_compact(5), std::unexpected(std::size_t{0}));
  EXPECT_EQ(space.u128_to_compact(50), std::unexpected(std::size_t{1}));
  EXPECT_EQ(space.u128_to_compact(kMax - 2), std::unexpected(std::size_t{2}));
  EXPECT_TRUE(space.compact_to_u128(3) == 12);
  EXPECT_TRUE(space.compact_to_u128(5) == kMax - 1);
  // Codes out of the space (damaged files) stay total.
  EXPECT_TRUE(space.compact_to_u128(0) == 10);
  EXPECT_TRUE(space.compact_to_u128(1000) == kMax);
  EXPECT_EQ(CompactSpace().u128_to_compact(3), std::unexpected(std::size_t{0}));
}

TEST(CompactSpaceTest, RoundTripsAddresses) {
  std::mt19937_64 rng(5);
  std::vector<u128> values;
  for (int i = 0; i < 3000; ++i) {
    // Clusters far apart, repeats, and the two ends of the space.
    const u128 base = (rng() % 4 == 0) ? (u128{rng()} << 64) : u128{0xFFFF'0A00'0000ULL};
    values.push_back(base + rng() % 500);
  }
  values.push_back(0);
  values.push_back(kMax);
  std::vector<Ipv6Addr> addrs;
  for (u128 v : values) addrs.push_back(Ipv6Addr::from_u128(v));
  common::VecWriter w;
  ASSERT_TRUE(serialize_column_values_u128(SliceIterable<Ipv6Addr>(addrs), w).has_value());
  auto column = open_mapped(w.bytes());
  ASSERT_NE(column, nullptr);
  ASSERT_EQ(column->num_vals(), addrs.size());
  for (RowId i = 0; i < addrs.size(); ++i) ASSERT_EQ(column->get_val(i), addrs[i]) << i;
  EXPECT_EQ(column->min_value(), Ipv6Addr::from_u128(0));
  EXPECT_EQ(column->max_value(), Ipv6Addr::from_u128(kMax));
  // The codes keep the order of the values.
  auto codes = open_codes(w.bytes());
  for (RowId i = 0; i + 1 < values.size(); ++i) {
    ASSERT_EQ(values[i] < values[i + 1], codes->get_val(i) < codes->get_val(i + 1)) << i;
  }
  EXPECT_EQ(codes->min_value(), 1u);
}

TEST(CompactSpaceTest, RangeSearches) {
  // Ranges 100 ..= 104 and 1000 ..= 1000 (the gap between them is a blank).
  std::vector<u128> values;
  for (int i = 0; i < 200; ++i) values.push_back(i % 3 == 0 ? 1000 : 100 + i % 5);
  const Bytes bytes = serialize_u128(values);
  auto column = open_mapped(bytes);
  auto search = [&](u128 low, u128 high, RowRange rows = {0, 1000}) {
    std::vector<RowId> hits;
    column->get_row_ids_for_value_range({Ipv6Addr::from_u128(low), Ipv6Addr::from_u128(high)}, rows, hits);
    return hits;
  };
  auto expected = [&](u128 low, u128 high, RowRange rows = {0, 1000}) {
    return testing::brute_force<u128>(values, low, high, rows);
  };
  // Both bounds in one blank, below the first range, above the last.
  EXPECT_TRUE(search(200, 900).empty());
  EXPECT_TRUE(search(0, 50).empty());
  EXPECT_TRUE(search(2000, kMax).empty());
  EXPECT_TRUE(search(104, 100).empty());
  // Bounds inside blanks round inward to the neighbouring ranges.
  EXPECT_EQ(search(0, 102), expected(0, 102));
  EXPECT_EQ(search(103, 5000), expected(103, 5000));
  EXPECT_EQ(search(500, 5000), expected(500, 5000));
  EXPECT_EQ(search(0, kMax, {10, 50}), expected(0, kMax, {10, 50}));
  EXPECT_EQ(search(1000, 1000, {150, 100000}), expected(1000, 1000, {150, 100000}));

  // The same searches on the codes: 1 ..= 5 are 100 ..= 104, 6 is 1000.
  auto codes = open_codes(bytes);
  auto search_codes = [&](std::uint64_t low, std::uint64_t high) {
    std::vector<RowId> hits;
    codes->get_row_ids_for_value_range({low, high}, {0, 1000}, hits);
    return hits;
  };
  EXPECT_EQ(search_codes(0, 3), expected(100, 102));
  EXPECT_EQ(search_codes(6, 6), expected(1000, 1000));
  EXPECT_EQ(search_codes(4, 1'000'000), expected(103, kMax));
}

TEST(CompactSpaceCorruptionTest, HeaderAndFooterErrors) {
  const Bytes good = serialize_u128({1, 2, 3, 1000});
  // Header VInt cut short.
  EXPECT_EQ(open_error({0x00}).to_string(), common::kVIntEndOfBufferMessage);
  // Codec byte missing, and codec byte 2.
  EXPECT_EQ(open_error({0x84}).kind(), IoErrorKind::UnexpectedEof);
  Bytes code2 = good;
  code2[1] = 2;
  const auto e = open_error(code2);
  EXPECT_EQ(e.kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(e.to_string(), "Unknown code `2.`");
  // Shorter than the footer length, and a footer length past the bytes.
  EXPECT_EQ(open_error({0x84, 0x01, 0x00}).kind(), IoErrorKind::InvalidData);
  Bytes far = good;
  far[far.size() - 2] = 0x10;
  EXPECT_EQ(open_error(far).kind(), IoErrorKind::InvalidData);
  // A footer shorter than its 8 flag bytes.
  EXPECT_EQ(open_error({0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}).kind(), IoErrorKind::UnexpectedEof);
  // A packed area shorter than the rows: raise the row count in the footer
  // (the VIntU128 after min 81 and max 0x68 0x87).
  Bytes rows = good;
  const std::size_t footer_start = rows.size() - 4 - rows[rows.size() - 4];
  ASSERT_EQ(rows[footer_start + 8 + 3], 0x84);
  rows[footer_start + 8 + 3] = 0xFF;
  EXPECT_EQ(open_error(rows).kind(), IoErrorKind::InvalidData);
  // A width the unpacker does not take.
  Bytes width = good;
  width[footer_start + 8 + 4] = 60;
  EXPECT_EQ(open_error(width).kind(), IoErrorKind::InvalidData);
}

TEST(CompactSpaceCorruptionTest, DamagedColumnsNeverReadOutOfBounds) {
  std::vector<u128> values;
  for (int i = 0; i < 70; ++i) values.push_back(i % 2 ? u128{1} << 90 : static_cast<u128>(40 + i));
  const Bytes good = serialize_u128(values);
  auto exercise = [](const Bytes& bytes) {
    for (auto column : {open_u128_as_compact_u64(common::OwnedBytes(bytes))}) {
      if (!column) continue;
      std::uint64_t sum = 0;
      for (RowId i = 0; i < (*column)->num_vals(); ++i) sum += (*column)->get_val(i);
      std::vector<RowId> hits;
      (*column)->get_row_ids_for_value_range({0, ~0ULL}, {0, 1u << 20}, hits);
      (*column)->get_row_ids_for_value_range({2, 3}, {0, 1u << 20}, hits);
      EXPECT_GE(sum + 1, 1u);
    }
    auto mapped = open_u128_mapped(common::OwnedBytes(bytes));
    if (!mapped) return;
    for (RowId i = 0; i < (*mapped)->num_vals(); ++i) (void)(*mapped)->get_val(i);
    std::vector<RowId> hits;
    (*mapped)->get_row_ids_for_value_range({Ipv6Addr::from_u128(0), Ipv6Addr::from_u128(kMax)}, {0, 1u << 20}, hits);
  };
  for (std::size_t len = 0; len < good.size(); ++len) exercise(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len)));
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      Bytes bad = good;
      bad[pos] ^= flip;
      exercise(bad);
    }
  }
}

}  // namespace
}  // namespace sarvik::columnar
