/*
 * Checks the variable-length integer encoding: the exact bytes at each length boundary, round
 * trips of random values, errors for truncated and overlong input, the two 32-bit readers and the
 * 128-bit variant.
 */
#include "sarvik/common/vint.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "test_util.hpp"

namespace sarvik::common {
namespace {

using testing::hex;
using testing::unhex;

std::string encode(std::uint64_t v) {
  std::vector<std::uint8_t> out;
  VInt::serialize_into_vec(v, out);
  return hex(out);
}

TEST(VIntTest, ExactBytesAtBoundaries) {
  const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Each byte carries seven data bits, lowest first, and only the last byte has its top bit set.
  // For 300 = 2 * 128 + 44: 44 gives 0x2C, then 2 with the stop bit gives 0x82.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "80"},
      {1, "81"},
      {127, "FF"},
      {128, "00 81"},
      {300, "2C 82"},
      {16'383, "7F FF"},
      {16'384, "00 00 81"},
      {(1ULL << 21) - 1, "7F 7F FF"},
      {1ULL << 21, "00 00 00 81"},
      {4'294'967'295ULL, "7F 7F 7F 7F 8F"},
      {(1ULL << 35) - 1, "7F 7F 7F 7F FF"},
      {1ULL << 35, "00 00 00 00 00 81"},
      {(1ULL << 63) - 1, "7F 7F 7F 7F 7F 7F 7F 7F FF"},
      {1ULL << 63, "00 00 00 00 00 00 00 00 00 81"},
      {kMax, "7F 7F 7F 7F 7F 7F 7F 7F 7F 81"},
  };
  for (const auto& [value, bytes] : cases) {
    EXPECT_EQ(encode(value), bytes) << value;
    EXPECT_EQ(VInt::encoded_len(value), unhex(bytes).size()) << value;
    // serialize(writer) writes the same bytes.
    VecWriter w;
    ASSERT_TRUE(VInt(value).serialize(w));
    EXPECT_EQ(hex(w.bytes()), bytes);
    // And reads back, consuming exactly the encoding.
    auto data = unhex(bytes + " AA");
    ByteSpan reader(data);
    auto decoded = VInt::deserialize(reader);
    ASSERT_TRUE(decoded) << value;
    EXPECT_EQ(decoded->val(), value);
    // The one byte left is the 0xAA added after the encoding.
    EXPECT_EQ(reader.size(), 1u);
  }
}

TEST(VIntTest, RandomRoundTrips) {
  std::mt19937_64 rng(7);
  std::vector<std::uint8_t> buf;
  std::vector<std::uint64_t> values;
  for (int i = 0; i < 2000; ++i) {
    // Shifting by a random amount spreads the values over all bit lengths, so every encoded length
    // is exercised.
    const std::uint64_t v = rng() >> (rng() % 64);
    values.push_back(v);
    VInt::serialize_into_vec(v, buf);
  }
  ByteSpan reader(buf);
  // The values were written back to back, so each decode must start exactly where the previous one
  // ended.
  for (std::uint64_t v : values) {
    auto d = VInt::deserialize_u64(reader);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, v);
  }
  EXPECT_TRUE(reader.empty());
}

TEST(VIntTest, TruncatedInputIsInvalidData) {
  // The empty input, a lone byte without a stop bit and three continuation bytes all end before
  // any stop bit.
  for (const std::string input : {"", "00", "7F 7F 7F"}) {
    auto data = unhex(input);
    ByteSpan reader(data);
    auto r = VInt::deserialize(reader);
    ASSERT_FALSE(r) << input;
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(r.error().to_string(), "Reach end of buffer while reading VInt");
    EXPECT_TRUE(reader.empty()) << "bytes seen stay consumed";
  }
}

TEST(VIntTest, OverlongRunIsInvalidData) {
  // Eleven bytes without a stop bit are more than the ten bytes the largest 64-bit value takes
  // above, so the run is rejected.
  std::vector<std::uint8_t> data(11, 0x00);
  data.push_back(0x81);
  ByteSpan reader(data);
  auto r = VInt::deserialize(reader);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
}

TEST(VIntTest, ReadU32VInt) {
  auto data = unhex("7F 7F 7F 7F 8F 05");
  ByteSpan s(data);
  // Four bytes give 28 data bits, and 0x8F adds four more ones, giving the 32-bit maximum.
  EXPECT_EQ(read_u32_vint(s), 4'294'967'295u);
  EXPECT_EQ(s.size(), 1u);

  // Data bits past bit 31 are dropped.
  auto big = unhex("7F 7F 7F 7F FF");
  ByteSpan b(big);
  EXPECT_EQ(read_u32_vint(b), 4'294'967'295u);

  auto small = unhex("2C 82");
  ByteSpan t(small);
  auto r = try_read_u32_vint(t);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 300u);
  EXPECT_TRUE(t.empty());
}

TEST(VIntTest, TryReadU32VIntRejectsMissingStopBit) {
  // The try variant needs a stop bit within five bytes; the last input places it in the sixth.
  for (const std::string input : {"", "7F 7F", "00 00 00 00 00 81"}) {
    auto data = unhex(input);
    ByteSpan s(data);
    auto r = try_read_u32_vint(s);
    ASSERT_FALSE(r) << input;
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(r.error().to_string(), "Corrupted data. Invalid VInt 32");
    // On failure the span is left untouched, unlike VInt::deserialize, which leaves truncated
    // bytes consumed.
    EXPECT_EQ(s.size(), data.size()) << "nothing consumed";
  }
}

TEST(VIntDeathTest, ReadU32VIntStopsOnCorruptData) {
  auto data = unhex("00 00 00 00 00");
  ByteSpan s(data);
  // The non-try reader ends the process with this message when five bytes pass without a stop bit.
  EXPECT_DEATH((void)read_u32_vint(s), "Corrupted data. Invalid VInt 32");
}

TEST(VIntU128Test, ExactBytesAndRoundTrips) {
  std::vector<std::uint8_t> out;
  serialize_vint_u128(0, out);
  EXPECT_EQ(hex(out), "80");
  out.clear();
  const u128 max = ~u128{0};
  serialize_vint_u128(max, out);
  ASSERT_EQ(out.size(), 19u);
  EXPECT_EQ(out.back(), 0x83);  // 128 = 18 * 7 + 2: the last byte holds 2 bits
  for (std::size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(out[i], 0x7F);

  std::mt19937_64 rng(3);
  for (int i = 0; i < 500; ++i) {
    // Shifting by up to 127 bits covers every encoded length of the 128-bit form.
    const u128 v = ((static_cast<u128>(rng()) << 64) | rng()) >> (rng() % 128);
    VecWriter w;
    ASSERT_TRUE(VIntU128(v).serialize(w));
    ByteSpan reader(w.bytes());
    auto d = VIntU128::deserialize(reader);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->val() == v);
    EXPECT_TRUE(reader.empty());
  }
  // Two continuation bytes with no stop bit fail with the same message as the 64-bit decoder.
  auto truncated = unhex("7F 7F");
  ByteSpan t(truncated);
  auto r = VIntU128::deserialize(t);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Reach end of buffer while reading VInt");
}

}  // namespace
}  // namespace sarvik::common
