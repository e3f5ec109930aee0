/*
 * Checks that to_u64 and from_u64 map integers, booleans, timestamps and doubles to unsigned
 * 64-bit images in the same order and back again. It also checks that IPv6 addresses map to their
 * 128-bit big-endian value, and that the endian helpers place bytes in the order their names say.
 */
#include "sarvik/common/monotonic.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "sarvik/common/endian.hpp"

namespace sarvik::common {
namespace {

// Each list is in ascending order; the images must be strictly ascending and map back.
template <class T>
void expect_order_and_round_trip(const std::vector<T>& ascending) {
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    const std::uint64_t image = to_u64(ascending[i]);
    EXPECT_EQ(from_u64<T>(image), ascending[i]) << i;
    if (i > 0) {
      // Comparing neighbours is enough, because strict order is transitive.
      EXPECT_LT(to_u64(ascending[i - 1]), image) << i;
    }
  }
}

TEST(MonotonicMapping, ImagesKeepOrderAndMapBack) {
  constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();
  constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();
  expect_order_and_round_trip<std::int64_t>({kI64Min, -1, 0, 1, kI64Max});
  expect_order_and_round_trip<std::uint64_t>({0, 1, std::numeric_limits<std::uint64_t>::max()});
  expect_order_and_round_trip<std::uint32_t>({0, 7, std::numeric_limits<std::uint32_t>::max()});
  expect_order_and_round_trip<bool>({false, true});
  expect_order_and_round_trip<DateTime>(
      {DateTime::from_timestamp_nanos(kI64Min), DateTime::from_timestamp_nanos(-1), DateTime::from_timestamp_nanos(0)});
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // -0.0 and 0.0 compare equal as doubles but must still get distinct, ordered images.
  expect_order_and_round_trip<double>({-kInf, -2.0, -1.0, -0.0, 0.0, 1.5, kInf});
}

TEST(MonotonicMapping, FixedImages) {
  // Signed zero maps to the sign bit alone, so negative integers fall below it and positive ones
  // above.
  EXPECT_EQ(to_u64(std::int64_t{0}), kSignBit);
  // A negative double has all its bits inverted, so -0.0, whose only set bit is the sign, lands
  // just below 0.0.
  EXPECT_EQ(to_u64(-0.0), kSignBit - 1);
  EXPECT_EQ(to_u64(0.0), kSignBit);
  // A non-negative double only gains the sign bit: 1.0's bits with the top bit set.
  EXPECT_EQ(to_u64(1.0), 0xBFF0000000000000ULL);
  // Any nonzero image reads back as true.
  EXPECT_TRUE(from_u64<bool>(2));
  // Every f64 bit pattern survives, NaNs included.
  for (const std::uint64_t bits : {0x7FF8000000000001ULL, 0xFFF8000000000000ULL, 0x8000000000000000ULL}) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(u64_to_f64(f64_to_u64(std::bit_cast<double>(bits)))), bits);
  }
  // A negative NaN has a larger bit pattern than negative infinity, so once inverted it sorts
  // below it.
  EXPECT_LT(f64_to_u64(-std::numeric_limits<double>::quiet_NaN()), f64_to_u64(-std::numeric_limits<double>::infinity()));
}

TEST(MonotonicMapping, Ipv6ImageIsTheBigEndianNumber) {
  const Ipv6Addr addr = Ipv6Addr::from_ipv4_mapped(10, 0, 0, 1);
  EXPECT_EQ(to_u128(addr), (u128{0xFFFF} << 32) | 0x0A000001);
  EXPECT_EQ(from_u128<Ipv6Addr>(to_u128(addr)), addr);
  EXPECT_LT(to_u128(Ipv6Addr::from_ipv4_mapped(9, 255, 255, 255)), to_u128(addr));
}

TEST(Endian, BigAndLittleForms) {
  std::vector<std::uint8_t> out;
  // The big-endian form writes the most significant byte first; the little-endian form writes the
  // least significant first.
  append_be<std::uint32_t>(out, 0x01020304);
  append_le<std::uint32_t>(out, 0x01020304);
  append_be<std::uint64_t>(out, 0x1122334455667788ULL);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 4, 4, 3, 2, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(load_be<std::uint32_t>(out.data()), 0x01020304u);
  EXPECT_EQ(load_le<std::uint32_t>(out.data() + 4), 0x01020304u);
  EXPECT_EQ(load_be<std::uint64_t>(out.data() + 8), 0x1122334455667788ULL);
  const u128 wide = (u128{0x0102030405060708ULL} << 64) | 0x090A0B0C0D0E0F10ULL;
  std::uint8_t bytes[16];
  store_be(bytes, wide);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[15], 0x10);
  EXPECT_TRUE(load_be<u128>(bytes) == wide);
}

}  // namespace
}  // namespace sarvik::common
