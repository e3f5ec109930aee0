// Order-preserving mappings at the type edges, and columns shown through them.

#include "sarvik/columnar/column_values/monotonic_mapping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sarvik/common/datetime.hpp"
#include "sarvik/common/ip_addr.hpp"
#include "test_util.hpp"

namespace sarvik::columnar {
namespace {

using common::DateTime;
using common::Ipv6Addr;
using common::u128;
using testing::collect;

// kTop is 2^63. The tests below show it is the image of int64 0 and of +0.0, so negative values
// map below it and non-negative ones map at or above it.
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

template <class T>
using ToInternal = StrictlyMonotonicMappingToInternal<T>;

// The int64 mapping is offset by 2^63. int64 min maps to 0, 0 maps to kTop and max maps to 2^64 -
// 1, so unsigned order matches signed order; for example, -1 becomes 2^63 - 1. The u32 inverse
// keeps only the low 32 bits, so 2^32 + 5 reads as 5. A bool image of 2 also reads as true.
TEST(MonotonicMappingTest, SignedAndUnsignedEdges) {
  EXPECT_EQ(ToInternal<std::int64_t>::inverse(0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ToInternal<std::int64_t>::inverse(kTop), 0);
  EXPECT_EQ(ToInternal<std::int64_t>::inverse(~std::uint64_t{0}), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ToInternal<std::int64_t>::mapping(-1), kTop - 1);
  EXPECT_EQ(ToInternal<std::uint32_t>::inverse((std::uint64_t{1} << 32) + 5), 5u);
  EXPECT_TRUE(ToInternal<bool>::inverse(2));
  EXPECT_EQ(ToInternal<bool>::mapping(true), 1u);
  // A negative nanosecond timestamp checks that the DateTime mapping round-trips for times before
  // the epoch.
  const DateTime date = DateTime::from_timestamp_nanos(-1'234'567'891);
  EXPECT_EQ(ToInternal<DateTime>::inverse(ToInternal<DateTime>::mapping(date)), date);
}

TEST(MonotonicMappingTest, FloatImagesKeepOrderAndBits) {
  using F = ToInternal<double>;
  // Non-negative doubles get their sign bit set, so +0.0 lands exactly on kTop. Negative doubles
  // have every bit flipped, which puts -0.0 one below kTop and makes larger negative magnitudes
  // sort lower.
  EXPECT_EQ(F::mapping(0.0), kTop);
  EXPECT_EQ(F::mapping(-0.0), kTop - 1);
  EXPECT_EQ(F::mapping(1.0), std::bit_cast<std::uint64_t>(1.0) | kTop);
  EXPECT_EQ(F::mapping(-1.0), ~std::bit_cast<std::uint64_t>(-1.0));
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The list is strictly increasing under the mapping. NaN with the sign bit set sorts below -inf,
  // and positive NaN sorts above +inf. The loop checks each adjacent pair.
  const double ordered[] = {-nan, -inf, -1.0, -0.0, 0.0, 1.0, inf, nan};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(F::mapping(ordered[i]), F::mapping(ordered[i + 1])) << i;
  }
  // The round trip is compared bit for bit, because NaN never equals itself and -0.0 == 0.0 would
  // hide a lost sign.
  for (const double v : ordered) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(F::inverse(F::mapping(v))), std::bit_cast<std::uint64_t>(v));
  }
}

TEST(MonotonicMappingTest, AddressImages) {
  using A = ToInternal<Ipv6Addr>;
  // Octets are read big-endian. Octet 15 is the lowest byte, so setting it to 1 gives image 1, and
  // octet 0 is the top byte, so 0xFF there is shifted left by 120 bits.
  Ipv6Addr one;
  one.octets[15] = 1;
  EXPECT_TRUE(A::mapping(one) == 1);
  Ipv6Addr top;
  top.octets[0] = 0xFF;
  EXPECT_TRUE(A::mapping(top) == (u128{0xFF} << 120));
  EXPECT_EQ(A::inverse(u128{0xFF} << 120), top);
}

TEST(MonotonicMappingTest, CoercionsTruncateAndSaturate) {
  // The double-to-int64 inverse truncates toward zero: 0.7 and -0.7 give 0, and -2.9 gives -2.
  // Values and infinities beyond the range clamp to the int64 limits, and NaN becomes 0.
  EXPECT_EQ(MapI64ToF64::inverse(0.7), 0);
  EXPECT_EQ(MapI64ToF64::inverse(-0.7), 0);
  EXPECT_EQ(MapI64ToF64::inverse(-2.9), -2);
  EXPECT_EQ(MapI64ToF64::inverse(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(MapI64ToF64::inverse(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(MapI64ToF64::inverse(-std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(MapI64ToF64::inverse(std::numeric_limits<double>::quiet_NaN()), 0);
  // 2^63 - 1 has no exact double, so the mapping rounds it up to 2^63.
  EXPECT_EQ(MapI64ToF64::mapping(std::numeric_limits<std::int64_t>::max()), 0x1p63);
  // The u64 inverse clamps negatives to 0 and 2^64 to the u64 max, and it truncates 12.99 to 12.
  EXPECT_EQ(MapU64ToF64::inverse(-5.0), 0u);
  EXPECT_EQ(MapU64ToF64::inverse(0x1p64), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(MapU64ToF64::inverse(std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(MapU64ToF64::inverse(12.99), 12u);
  // These two mappings reinterpret the two's-complement bits instead of offsetting by 2^63. So -1
  // becomes 2^64 - 1, and -5 becomes 2^64 - 5.
  EXPECT_EQ(MapI64ToU64::mapping(-1), ~std::uint64_t{0});
  EXPECT_EQ(MapU64ToI64::inverse(-5), ~std::uint64_t{0} - 4);
}

TEST(MonotonicMappingColumnTest, ReadsAndSearchesThroughTheMapping) {
  // i64 values -3, 0, 7 stored as their u64 images.
  const std::vector<std::int64_t> values{-3, 0, 7, -3};
  std::vector<std::uint64_t> images;
  for (auto v : values) images.push_back(ToInternal<std::int64_t>::mapping(v));
  auto inner = std::make_shared<const VecColumn<std::uint64_t>>(images);
  // Reads pass each stored image through the inverse mapping. Min and max equal the inverses of
  // the inner column's min and max, which holds only because the mapping keeps order.
  const MonotonicMappingColumn<SharedColumnValues<std::uint64_t>, InternalToValue<std::int64_t>> column(inner);
  EXPECT_EQ(column.get_val(0), -3);
  EXPECT_EQ(column.min_value(), -3);
  EXPECT_EQ(column.max_value(), 7);
  EXPECT_EQ(column.num_vals(), 4u);
  auto iter = column.iter();
  EXPECT_EQ(collect(*iter), values);
  std::vector<RowId> hits;
  // The bounds -3 and 0 are mapped to images and searched on the inner column. Rows 0, 1 and 3
  // hold -3 or 0.
  column.get_row_ids_for_value_range({-3, 0}, {0, 4}, hits);
  EXPECT_EQ(hits, (std::vector<RowId>{0, 1, 3}));
  // Bounds that invert in the wrong order find nothing.
  hits.clear();
  // 5 maps above -5, so the image bounds arrive with low above high and the inner search matches
  // nothing.
  column.get_row_ids_for_value_range({5, -5}, {0, 4}, hits);
  EXPECT_TRUE(hits.empty());
}

TEST(MonotonicMappingColumnTest, FloatColumnMinIsTheMappedInnerMin) {
  // -2.5 maps below 3.0 because negative doubles have all bits flipped. So the inner min image
  // inverts back to -2.5.
  std::vector<std::uint64_t> images{ToInternal<double>::mapping(-2.5), ToInternal<double>::mapping(3.0)};
  auto column = std::make_shared<const MonotonicMappingColumn<SharedColumnValues<std::uint64_t>,
                                                              InternalToValue<double>>>(
      std::make_shared<const VecColumn<std::uint64_t>>(images));
  EXPECT_EQ(column->min_value(), -2.5);
  EXPECT_EQ(column->max_value(), 3.0);
  // And back to u64 for the merge.
  auto as_u64 = to_u64_column<double>(column);
  EXPECT_EQ(as_u64->get_val(1), images[1]);
}

TEST(MonotonicMappingColumnTest, CoercedSearchesRunOnTheInvertedBounds) {
  auto inner = std::make_shared<const VecColumn<std::uint64_t>>(std::vector<std::uint64_t>{0, 1, 5, 10});
  auto as_f64 = map_column<MapU64ToF64>(inner);
  std::vector<RowId> hits;
  // A search converts its double bounds through the truncating u64 inverse. Both 0.5 and 0.7
  // become 0, so only row 0 matches.
  as_f64->get_row_ids_for_value_range({0.5, 0.7}, {0, 4}, hits);  // becomes [0, 0]
  EXPECT_EQ(hits, (std::vector<RowId>{0}));
  auto as_i64 = map_column<MapU64ToI64>(inner);
  hits.clear();
  // -5 reinterprets to 2^64 - 5, which is above 10. The inverted range is therefore empty even
  // though every row holds a value from 0 to 10.
  as_i64->get_row_ids_for_value_range({-5, 10}, {0, 4}, hits);  // wraps to [2^64 - 5, 10]
  EXPECT_TRUE(hits.empty());
  auto bools = std::make_shared<const VecColumn<std::uint64_t>>(std::vector<std::uint64_t>{0, 1, 1});
  auto bool_column = std::make_shared<const MonotonicMappingColumn<SharedColumnValues<std::uint64_t>,
                                                                   InternalToValue<bool>>>(bools);
  hits.clear();
  // false and true map to images 0 and 1, which covers all three rows.
  bool_column->get_row_ids_for_value_range({false, true}, {0, 3}, hits);
  EXPECT_EQ(hits, (std::vector<RowId>{0, 1, 2}));
  // A bool column shown as u64: [2, 5] inverts to [true, true].
  auto back = to_u64_column<bool>(bool_column);
  hits.clear();
  // Only rows 1 and 2 hold the image of true, so row 0 is left out.
  back->get_row_ids_for_value_range({2, 5}, {0, 3}, hits);
  EXPECT_EQ(hits, (std::vector<RowId>{1, 2}));
}

}  // namespace
}  // namespace sarvik::columnar
