// The u64 codecs: statistics, line fitting, codec choice with exact bytes,
// round trips per codec and width, range searches against a brute-force
// filter, and damaged blocks.

#include "sarvik/columnar/column_values/u64_codec.hpp"

#include <gtest/gtest.h>

#include <random>

#include "column_values/line.hpp"
#include "sarvik/columnar/column_values/stats.hpp"
#include "sarvik/common/datetime.hpp"
#include "sarvik/common/monotonic.hpp"
#include "test_util.hpp"
#include "column_values/u64_codecs.hpp"

namespace sarvik::columnar {
namespace {

using common::IoErrorKind;
using testing::brute_force;
using testing::Bytes;
using testing::collect;
using testing::hex;
using testing::load_u64;
using testing::serialize_u64;

// A list with one codec makes the serializer use that codec whatever the other estimates would be,
// so each codec gets tested on every shape.
constexpr CodecType kBitpackedOnly[] = {CodecType::Bitpacked};
constexpr CodecType kLinearOnly[] = {CodecType::Linear};
constexpr CodecType kBlockwiseOnly[] = {CodecType::BlockwiseLinear};

// The collector is run over all values, and its ColumnStats literals below are in the order gcd,
// min, max, row count.
ColumnStats stats_of(const std::vector<std::uint64_t>& values) {
  StatsCollector c;
  for (auto v : values) c.collect(v);
  return c.stats();
}

// Feeds the values to a fresh estimator, finalizes it, then asks for a size given the stats. An
// empty optional means the codec does not apply, as with Linear below 512 values.
std::optional<std::uint64_t> estimate(CodecType codec, const std::vector<std::uint64_t>& values) {
  auto e = make_estimator(codec);
  for (auto v : values) e->collect(v);
  e->finalize();
  return e->estimate(stats_of(values));
}

// If the column opens anyway, the expectation fails and a placeholder Other error is returned, so
// callers can still compare kinds.
common::IoError load_error(const Bytes& bytes) {
  auto column = load_u64_based_column_values<std::uint64_t>(common::OwnedBytes(bytes));
  EXPECT_FALSE(column.has_value());
  return column ? common::IoError::from_kind(IoErrorKind::Other) : column.error();
}

TEST(ColumnStatsTest, CollectorFindsTheGcd) {
  // The gcd is taken over distances from the minimum, not over the values themselves. For 100, 300
  // and 700 the distances are 200 and 600, giving gcd 200. Constant and empty columns both report
  // gcd 1.
  EXPECT_EQ(stats_of({100, 300, 700}), (ColumnStats{200, 100, 700, 3}));
  EXPECT_EQ(stats_of({9, 9, 9}), (ColumnStats{1, 9, 9, 3}));
  EXPECT_EQ(stats_of({}), (ColumnStats{1, 0, 0, 0}));
  EXPECT_EQ(stats_of({12, 4, 30}).gcd, 2u);    // differences 8 and 18
  EXPECT_EQ(stats_of({5, 15, 25}).gcd, 10u);
}

TEST(LineTest, TrainsAscendingAndDescendingLines) {
  const Line up = Line::train(std::vector<std::uint64_t>{10, 20, 30, 40});
  // The slope is a step per row scaled by 2^32, stored as a wrapping u64, so a rise of 10 per row
  // is 10 << 32.
  EXPECT_EQ(up, (Line{10ULL << 32, 10}));
  const Line down = Line::train(std::vector<std::uint64_t>{40, 30, 20, 10});
  // The descending line stores one less than minus 10 << 32. That makes eval give 29, 19 and 9,
  // each one below the data, so every residual stays non-negative.
  EXPECT_EQ(down, (Line{~0ULL - (10ULL << 32), 40}));
  EXPECT_EQ(down.eval(1), 29u);
  EXPECT_EQ(down.eval(2), 19u);
  EXPECT_EQ(down.eval(3), 9u);
  // A single value trains to the default line.
  EXPECT_EQ(Line::train(std::vector<std::uint64_t>{77}), Line{});
  // Every residual is non-negative, also around wrapping values.
  const std::vector<std::uint64_t> wavy{~0ULL - 3, 2, ~0ULL, 9, 1, 4};
  const Line line = Line::train(wavy);
  std::uint64_t max_residual = 0;
  for (std::uint32_t i = 0; i < wavy.size(); ++i) max_residual = std::max(max_residual, wavy[i] - line.eval(i));
  EXPECT_LT(max_residual, 1ULL << 8);
}

TEST(U64CodecTest, ExactBytesOfSmallColumns) {
  // No values: code 0 and the stats 0, 1, 0, 0.
  EXPECT_EQ(*estimate(CodecType::Bitpacked, {}), 4u);
  EXPECT_EQ(*estimate(CodecType::BlockwiseLinear, {}), 8u);
  // The output is one codec byte, then the stats, then the body. The estimates above count
  // everything except the codec byte: 4 here against 5 bytes written.
  EXPECT_EQ(hex(serialize_u64({})), "00 80 81 80 80");
  // 5, 15, 25: gcd 10, codes 0, 1, 2 in 2 bits.
  EXPECT_EQ(*estimate(CodecType::Bitpacked, {5, 15, 25}), 5u);
  EXPECT_EQ(*estimate(CodecType::BlockwiseLinear, {5, 15, 25}), 15u);
  // With min 5 and gcd 10, the codes are (v - 5) / 10. The largest code, 2, sets the 2-bit width.
  EXPECT_EQ(hex(serialize_u64({5, 15, 25})), "00 85 8A 82 83 24");
  // Random-looking: bit-packed, codes 0, 197, 14 in 8 bits.
  EXPECT_EQ(hex(serialize_u64({3, 200, 17})), "00 83 81 45 81 83 00 C5 0E");
  // Constant: width 0, empty body.
  EXPECT_EQ(hex(serialize_u64({7, 7, 7, 7})), "00 87 81 80 84");

  // A line of 512 values 7 + 10 i: one line and no residual bits.
  std::vector<std::uint64_t> line;
  // With min 7 and gcd 10, the codes are exactly i, so a line with a step of 1 fits with zero
  // residuals.
  for (std::uint64_t i = 0; i < 512; ++i) line.push_back(7 + 10 * i);
  // kStartOffsetCodecs writes codec byte 1 here, the same byte that the Linear header tests below
  // use.
  EXPECT_EQ(hex(serialize_u64(line, kStartOffsetCodecs)),
            "01 87 8A 7F 83 00 84 00 00 00 00 20 81 87 00");
  // The blockwise estimate takes the gcd gain (3 bits x 512 rows / 8) and wins;
  // its line runs over the codes 0 .. 511.
  EXPECT_EQ(*estimate(CodecType::BlockwiseLinear, line), 0u);
  // With kColumnValuesCodecs the codec byte is 2, the byte BlockwiseLinear writes in the tie test
  // below.
  EXPECT_EQ(hex(serialize_u64(line, kColumnValuesCodecs)),
            "02 87 8A 7F 83 00 84 00 00 00 00 90 80 00 07 00 00 00");
}

TEST(U64CodecTest, ChoiceFollowsSizeThenListOrder) {
  // Linear applies from 512 values on.
  std::vector<std::uint64_t> values(511, 3);
  // 511 values leave Linear without an estimate; the 512th makes it apply.
  EXPECT_FALSE(estimate(CodecType::Linear, values).has_value());
  values.push_back(3);
  EXPECT_TRUE(estimate(CodecType::Linear, values).has_value());
  // A constant column: Bitpacked 4 + 0 bytes and Linear 4 + 1 + 1 + 1; equal
  // estimates keep the first listed codec.
  const std::vector<std::uint64_t> same{1, 1, 1};
  // With only BlockwiseLinear listed, the codec byte is 2. With kColumnValuesCodecs, the constant
  // column gets byte 0.
  const CodecType blockwise_first[] = {CodecType::BlockwiseLinear, CodecType::BlockwiseLinear};
  EXPECT_EQ(serialize_u64(same, blockwise_first)[0], 2u);
  EXPECT_EQ(serialize_u64(same, kColumnValuesCodecs)[0], 0u);
  // No applicable codec.
  common::VecWriter w;
  const std::vector<std::uint64_t> few{1, 2};
  // With two values Linear does not apply. Serialization fails with InvalidData and writes
  // nothing, so the writer stays empty.
  auto r = serialize_u64_based_column_values(SliceIterable<std::uint64_t>(few), kLinearOnly, w);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().to_string(), kNoApplicableCodecMessage);
  EXPECT_TRUE(w.bytes().empty());
}

// Values of a shape and a bit width.
std::vector<std::uint64_t> make_values(const std::string& shape, std::uint32_t n, int width, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // The mask keeps the low width bits. Width 64 is handled separately because shifting a 64-bit 1
  // by 64 is undefined. Width 0 gives mask 0, so every shape reduces to constants or plain lines.
  const std::uint64_t mask = width >= 64 ? ~0ULL : (1ULL << width) - 1;
  std::vector<std::uint64_t> v(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (shape == "random") {
      v[i] = rng() & mask;
    } else if (shape == "sorted") {
      // The step mask / n keeps the last row within mask. n is raised to at least 1 so an empty
      // column does not divide by zero.
      v[i] = (mask / std::max<std::uint32_t>(n, 1)) * i;
    } else if (shape == "descending") {
      v[i] = mask - (mask / std::max<std::uint32_t>(n, 1)) * i;
    } else if (shape == "noisy_line") {
      // A line of slope 37 starting at 1,000,000 plus up to width bits of noise, so residuals
      // above the line need about width bits. At width 64 the sum can wrap.
      v[i] = 1'000'000 + 37 * std::uint64_t{i} + (rng() & mask);
    } else {  // sparse: mostly 0, now and then a large value
      // Each row draws once to pick the 1-in-50 case, and a second time for the value if it is
      // picked.
      v[i] = rng() % 50 == 0 ? (rng() & mask) : 0;
    }
  }
  return v;
}

void expect_round_trip(const std::vector<std::uint64_t>& values, std::span<const CodecType> codecs,
                       const std::string& what) {
  const Bytes bytes = serialize_u64(values, codecs);
  auto column = load_u64(bytes);
  ASSERT_NE(column, nullptr) << what;
  ASSERT_EQ(column->num_vals(), values.size()) << what;
  // Checks every row, then min and max. Those are skipped for an empty column because min_element
  // would return end, which must not be dereferenced. Iteration order is checked last.
  for (RowId i = 0; i < values.size(); ++i) ASSERT_EQ(column->get_val(i), values[i]) << what << " row " << i;
  if (!values.empty()) {
    EXPECT_EQ(column->min_value(), *std::min_element(values.begin(), values.end())) << what;
    EXPECT_EQ(column->max_value(), *std::max_element(values.begin(), values.end())) << what;
  }
  auto iter = column->iter();
  EXPECT_EQ(collect(*iter), values) << what;
}

TEST(U64CodecTest, RoundTripsEveryCodecAndWidth) {
  const std::pair<const char*, std::span<const CodecType>> codecs[] = {
      {"bitpacked", kBitpackedOnly}, {"linear", kLinearOnly}, {"blockwise", kBlockwiseOnly}};
  const char* shapes[] = {"random", "sorted", "descending", "noisy_line", "sparse"};
  // The widths sit on both sides of byte and word boundaries: 7/8, 32/33, 55 to 57 and 63/64.
  const int widths[] = {0, 1, 7, 8, 13, 32, 33, 55, 56, 57, 63, 64};
  for (const auto& [codec_name, codec] : codecs) {
    for (const char* shape : shapes) {
      for (const int width : widths) {
        // 1,100 rows: more than 512 (linear applies) and a partial last block.
        const auto values = make_values(shape, 1100, width, static_cast<std::uint64_t>(width) * 31 + 7);
        expect_round_trip(values, codec, std::string(codec_name) + "/" + shape + "/" + std::to_string(width));
      }
    }
  }
  // Short columns for the codecs that take them.
  for (const std::uint32_t n : {0u, 1u, 2u, 511u, 512u, 513u}) {
    // Linear is left out of the short columns because it has no estimate below 512 values.
    const auto values = make_values("random", n, 20, n);
    expect_round_trip(values, kBitpackedOnly, "bitpacked n=" + std::to_string(n));
    expect_round_trip(values, kBlockwiseOnly, "blockwise n=" + std::to_string(n));
  }
}

TEST(U64CodecTest, WideValuesUse64Bits) {
  // These values span 0 to 2^64 - 1, so with min 0 and gcd 1 the codes need the full 64 bits.
  const std::vector<std::uint64_t> values{0, 1ULL << 60, ~0ULL, 12345};
  const Bytes bytes = serialize_u64(values, kBitpackedOnly);
  // Skipping the codec byte lets BitpackedReader load the body directly.
  auto reader = BitpackedReader::load(common::OwnedBytes(Bytes(bytes.begin() + 1, bytes.end())));
  ASSERT_TRUE(reader.has_value());
  for (RowId i = 0; i < values.size(); ++i) EXPECT_EQ(reader->get_val(i), values[i]);
  // 4 values x 64 bits after the stats.
  EXPECT_EQ(bytes.size(), 1 + reader->stats().num_bytes() + 32);
}

TEST(U64CodecTest, BlockwiseSecondBlockStartsAfterTheFirst) {
  std::vector<std::uint64_t> values = make_values("random", 513, 9, 3);
  const Bytes bytes = serialize_u64(values, kBlockwiseOnly);
  auto reader = BlockwiseLinearReader::load(common::OwnedBytes(Bytes(bytes.begin() + 1, bytes.end())));
  ASSERT_TRUE(reader.has_value());
  ASSERT_EQ(reader->blocks().size(), 2u);
  // Blocks hold 512 rows, so 513 values make a full block and a one-row block. At w bits, the
  // first block's 512 rows take 512 × w / 8 = 64 × w bytes, which is where the second block's data
  // begins.
  EXPECT_EQ(reader->blocks()[1].data_start_offset(), 64u * reader->blocks()[0].bit_width());
  EXPECT_EQ(reader->get_val(512), values[512]);
}

TEST(U64CodecTest, RangeSearchMatchesBruteForce) {
  const std::pair<const char*, std::span<const CodecType>> codecs[] = {
      {"bitpacked", kBitpackedOnly}, {"linear", kLinearOnly}, {"blockwise", kBlockwiseOnly}};
  std::mt19937_64 rng(11);
  for (const auto& [codec_name, codec] : codecs) {
    for (const char* shape : {"random", "sorted", "descending", "noisy_line"}) {
    for (const int width : {3, 16, 32, 40, 64}) {
      // gcd 3 so that bounds fall between codes.
      auto values = make_values(shape, 1000, width, width);
      // Shifting right by 2 before multiplying by 3 keeps the result below 2^64 even at width 64.
      // The result has gcd 3, so random bounds often fall between codes.
      for (auto& v : values) v = 5 + 3 * (v >> 2);
      auto column = load_u64(serialize_u64(values, codec));
      ASSERT_NE(column, nullptr);
      const std::uint64_t lo = column->min_value();
      const std::uint64_t hi = column->max_value();
      for (int k = 0; k < 30; ++k) {
        // Because of the transform above, hi - lo + 1 never wraps to 0, so the modulo has a
        // nonzero divisor.
        std::uint64_t a = lo + rng() % (hi - lo + 1);
        std::uint64_t b = lo + rng() % (hi - lo + 1);
        if (a > b) std::swap(a, b);
        // Row ranges start between 0 and 199 and end between 800 and 1199, so some ends run past
        // the 1000 rows.
        const RowRange rows{static_cast<RowId>(rng() % 200), static_cast<RowId>(800 + rng() % 400)};
        std::vector<RowId> hits;
        column->get_row_ids_for_value_range({a, b}, rows, hits);
        EXPECT_EQ(hits, brute_force<std::uint64_t>(values, a, b, rows)) << codec_name << " " << shape << " w=" << width;
      }
    }
    }
  }
}

TEST(U64CodecTest, BlockwiseRangeSearchAppendsLikeTheDefault) {
  std::vector<std::uint64_t> values;
  // The values rise by 7 per row with a wobble of i % 5. Each 512-row block stays close to a line,
  // and value bounds cut some blocks partway.
  for (std::uint64_t i = 0; i < 2000; ++i) values.push_back(100 + 7 * i + (i % 5));
  auto column = load_u64(serialize_u64(values, kBlockwiseOnly));
  // Whole blocks inside the range, blocks outside it, and blocks cut by it.
  for (const auto& [low, high] : {std::pair<std::uint64_t, std::uint64_t>{0, 100'000}, {5000, 9000}, {0, 50},
                                  {100, 100}, {13'000, 20'000}}) {
    // The preset 7 must stay at the front, which checks that the search appends to the list rather
    // than clearing it.
    std::vector<RowId> hits{7};
    column->get_row_ids_for_value_range({low, high}, {3, 1990}, hits);
    std::vector<RowId> expected{7};
    for (RowId r : brute_force<std::uint64_t>(values, low, high, {3, 1990})) expected.push_back(r);
    EXPECT_EQ(hits, expected) << low << ".." << high;
  }
}

TEST(U64CodecTest, BitpackedRangeSearchEdges) {
  const std::vector<std::uint64_t> values{100, 130, 160, 100, 190};  // gcd 30
  auto column = load_u64(serialize_u64(values, kBitpackedOnly));
  auto search = [&](std::uint64_t low, std::uint64_t high) {
    // Unlike the blockwise case, the preset 42 is absent from every expected result, so this
    // search replaces the list's contents.
    std::vector<RowId> hits{42};
    column->get_row_ids_for_value_range({low, high}, {0, 5}, hits);
    return hits;
  };
  // Below min, above max, low > high: the hit list is emptied.
  EXPECT_TRUE(search(0, 99).empty());
  EXPECT_TRUE(search(191, 1000).empty());
  EXPECT_TRUE(search(160, 130).empty());
  // Bounds between codes round inward.
  EXPECT_EQ(search(101, 189), (std::vector<RowId>{1, 2}));
  EXPECT_EQ(search(0, 1000), (std::vector<RowId>{0, 1, 2, 3, 4}));
  // 131 to 159 lies strictly between codes 1 and 2, so the rounded range is empty.
  EXPECT_TRUE(search(131, 159).empty());
}

TEST(U64CodecTest, TypedColumnsReadTheirImages) {
  const std::vector<std::int64_t> ints{-5, std::numeric_limits<std::int64_t>::min(), 0,
                                       std::numeric_limits<std::int64_t>::max()};
  std::vector<std::uint64_t> images;
  for (auto v : ints) images.push_back(common::to_u64(v));
  auto column = load_u64<std::int64_t>(serialize_u64(images));
  ASSERT_NE(column, nullptr);
  for (RowId i = 0; i < ints.size(); ++i) EXPECT_EQ(column->get_val(i), ints[i]);
  // Images keep order, so the column's min is int64 min, read back from row 1.
  EXPECT_EQ(column->min_value(), ints[1]);
  std::vector<RowId> hits;
  // Rows 0 and 2 hold -5 and 0. Row 1's int64 min lies below the range and row 3's max lies above
  // it.
  column->get_row_ids_for_value_range({-5, 0}, {0, 4}, hits);
  EXPECT_EQ(hits, (std::vector<RowId>{0, 2}));

  // -0.0 and 0.0 have different images, and the comparison below is bitwise, so a lost sign would
  // be caught.
  const std::vector<double> floats{-0.0, 0.0, -1.5, 2.25};
  std::vector<std::uint64_t> float_images;
  for (auto v : floats) float_images.push_back(common::to_u64(v));
  auto fcolumn = load_u64<double>(serialize_u64(float_images));
  for (RowId i = 0; i < floats.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fcolumn->get_val(i)), std::bit_cast<std::uint64_t>(floats[i]));
  }
  hits.clear();
  fcolumn->get_row_ids_for_value_range({0.0, 3.0}, {0, 4}, hits);  // +0.0 and up: not -0.0
  EXPECT_EQ(hits, (std::vector<RowId>{1, 3}));

  const common::DateTime date = common::DateTime::from_timestamp_nanos(1'700'000'000'123'456'789);
  auto dcolumn = load_u64<common::DateTime>(serialize_u64({common::to_u64(date)}));
  EXPECT_EQ(dcolumn->get_val(0), date);
  auto bcolumn = load_u64<bool>(serialize_u64({0, 1, 1}));
  EXPECT_TRUE(bcolumn->get_val(2));
  auto rcolumn = load_u64<RowId>(serialize_u64({0, 4, 9}));
  EXPECT_EQ(rcolumn->get_val(2), 9u);
}

// ---- damaged blocks ----------------------------------------------------------

TEST(U64CodecCorruptionTest, HeaderErrors) {
  // An empty buffer, codec byte 3 and byte 0xFF all fail with the same codec-type message. 3 is
  // outside the codec bytes 0, 1 and 2 written in these tests.
  for (const Bytes& bad : {Bytes{}, Bytes{3, 0x80, 0x81, 0x80, 0x80}, Bytes{0xFF}}) {
    const auto e = load_error(bad);
    EXPECT_EQ(e.kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(e.to_string(), kFailedToReadCodecTypeMessage);
  }
  // A gcd of 0 is refused at load time with its own message.
  const auto gcd0 = load_error({0, 0x80, 0x80, 0x80, 0x80});
  EXPECT_EQ(gcd0.kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(gcd0.to_string(), kGcdZeroMessage);
  // Stats that end inside a VInt report the shared VInt end-of-buffer message.
  const auto cut = load_error({0, 0x80, 0x81, 0x00});
  EXPECT_EQ(cut.to_string(), common::kVIntEndOfBufferMessage);
  // Linear header without its width byte.
  const auto no_width = load_error({1, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80});
  EXPECT_EQ(no_width.kind(), IoErrorKind::UnexpectedEof);
  // A width the unpacker does not take.
  const auto width60 = load_error({1, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80, 60});
  EXPECT_EQ(width60.kind(), IoErrorKind::InvalidData);
  // A row count above 32 bits.
  const auto rows = load_error({0, 0x80, 0x81, 0x80, 0x00, 0x00, 0x00, 0x00, 0x90});
  EXPECT_EQ(rows.kind(), IoErrorKind::InvalidData);
}

TEST(U64CodecCorruptionTest, ShortPackedAreas) {
  // Bit-packed: 3 rows of 8 bits need 3 bytes.
  Bytes bitpacked = serialize_u64({3, 200, 17});
  // Removing the last byte leaves 2 bytes for 24 bits of packed data. Load refuses this up front
  // instead of reading past the end.
  bitpacked.pop_back();
  EXPECT_EQ(load_error(bitpacked).kind(), IoErrorKind::InvalidData);
  // Linear: drop one packed byte.
  auto values = make_values("noisy_line", 600, 5, 1);
  Bytes linear = serialize_u64(values, kLinearOnly);
  linear.pop_back();
  EXPECT_EQ(load_error(linear).kind(), IoErrorKind::InvalidData);
}

TEST(U64CodecCorruptionTest, BlockwiseMetas) {
  const auto values = make_values("random", 600, 9, 5);
  const Bytes good = serialize_u64(values, kBlockwiseOnly);
  // The offset just past the codec byte and the stats, where the blockwise body begins.
  const std::size_t stats_end = 1 + stats_of(values).num_bytes();
  auto with_meta_len = [&](std::uint32_t len) {
    Bytes b = good;
    // Overwrites the trailing u32 meta length, written in host byte order.
    std::memcpy(b.data() + b.size() - 4, &len, 4);
    return b;
  };
  // Body shorter than 4 bytes.
  EXPECT_EQ(load_error(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(stats_end) + 3)).kind(),
            IoErrorKind::InvalidData);
  // Meta length larger than the bytes before it.
  EXPECT_EQ(load_error(with_meta_len(1'000'000)).kind(), IoErrorKind::InvalidData);
  // Meta length too small for the 2 blocks.
  EXPECT_EQ(load_error(with_meta_len(5)).kind(), IoErrorKind::InvalidData);
  // A block width raised so that its data runs past the area: the width
  // byte of the last meta sits just before the u32.
  Bytes wide = good;
  wide[wide.size() - 5] = 56;
  EXPECT_EQ(load_error(wide).kind(), IoErrorKind::InvalidData);
  // A width the unpacker does not take.
  Bytes odd = good;
  odd[odd.size() - 5] = 60;
  EXPECT_EQ(load_error(odd).kind(), IoErrorKind::InvalidData);
  // A huge row count with tiny metas is refused before any reservation.
  Bytes many = {2, 0x80, 0x81, 0x80, 0x7F, 0x7F, 0x7F, 0x7F, 0x8F, 0, 0, 0, 0};
  EXPECT_EQ(load_error(many).kind(), IoErrorKind::InvalidData);
}

// Every prefix and every single-byte change of a valid block either fails to
// open or opens to a column whose reads stay inside its bytes.
TEST(U64CodecCorruptionTest, DamagedBlocksNeverReadOutOfBounds) {
  // 530 rows is above 512, so Linear applies and BlockwiseLinear splits the data into two blocks.
  const std::pair<std::span<const CodecType>, std::vector<std::uint64_t>> cases[] = {
      {kBitpackedOnly, make_values("random", 70, 11, 1)},
      {kLinearOnly, make_values("noisy_line", 530, 3, 2)},
      {kBlockwiseOnly, make_values("random", 530, 6, 3)},
  };
  // Reads every row and searches from min to max. The sum feeds RecordProperty so the reads are
  // used.
  auto exercise = [](const Bytes& bytes) {
    auto column = load_u64_based_column_values<std::uint64_t>(common::OwnedBytes(bytes));
    if (!column) return;
    std::uint64_t sum = 0;
    for (RowId i = 0; i < (*column)->num_vals(); ++i) sum += (*column)->get_val(i);
    std::vector<RowId> hits;
    (*column)->get_row_ids_for_value_range({(*column)->min_value(), (*column)->max_value()}, {0, 1u << 20}, hits);
    ::testing::Test::RecordProperty("sum", static_cast<int>(sum & 1));
  };
  for (const auto& [codec, values] : cases) {
    const Bytes good = serialize_u64(values, codec);
    // Every proper prefix is tried, from the empty buffer up to one byte short.
    for (std::size_t len = 0; len < good.size(); ++len) exercise(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len)));
    for (std::size_t pos = 0; pos < good.size(); ++pos) {
      // Each position has its low bit, its high bit and all of its bits flipped in turn.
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
