/*
 * Tests the binary serialization layer: exact little-endian bytes for fixed-width values, VInt
 * length prefixes for text, byte lists and vectors, round trips that consume the whole input, and
 * the errors for short input, bad bools, invalid UTF-8, huge stored counts and failing writers.
 * Values go out through serialize_to_vec or a VecWriter and come back through deserialize, which
 * advances a ByteSpan past what it read.
 */
#include "sarvik/common/binary_serializable.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "test_util.hpp"

namespace sarvik::common {
namespace {

using testing::hex;
using testing::unhex;

template <class T>
std::string bytes_of(const T& v) {
  return hex(serialize_to_vec(v));
}

template <class T>
T round_trip(const T& v) {
  auto bytes = serialize_to_vec(v);
  // num_bytes must predict the exact serialized length, and the reader must end empty, so the
  // decoder leaves no bytes unread.
  EXPECT_EQ(num_bytes(v), bytes.size());
  ByteSpan reader(bytes);
  auto back = deserialize<T>(reader);
  EXPECT_TRUE(back);
  EXPECT_TRUE(reader.empty());
  return *back;
}

TEST(BinarySerializableTest, FixedWidthExactBytes) {
  EXPECT_EQ(bytes_of(std::uint8_t{0xAB}), "AB");
  EXPECT_EQ(bytes_of(true), "01");
  EXPECT_EQ(bytes_of(false), "00");
  EXPECT_EQ(bytes_of(std::uint16_t{0x1234}), "34 12");
  EXPECT_EQ(bytes_of(std::uint16_t{0xFFFF}), "FF FF");
  EXPECT_EQ(bytes_of(std::uint32_t{0}), "00 00 00 00");
  EXPECT_EQ(bytes_of(std::uint32_t{0x01020304}), "04 03 02 01");
  EXPECT_EQ(bytes_of(std::numeric_limits<std::uint32_t>::max()), "FF FF FF FF");
  EXPECT_EQ(bytes_of(std::uint64_t{0x0102030405060708}), "08 07 06 05 04 03 02 01");
  EXPECT_EQ(bytes_of(std::int64_t{-1}), "FF FF FF FF FF FF FF FF");
  EXPECT_EQ(bytes_of(std::numeric_limits<std::int64_t>::min()), "00 00 00 00 00 00 00 80");
  EXPECT_EQ(bytes_of(std::int64_t{1}), "01 00 00 00 00 00 00 00");
  const u128 v = (static_cast<u128>(0x1122334455667788ULL) << 64) | 0x99AABBCCDDEEFF00ULL;
  EXPECT_EQ(bytes_of(v), "00 FF EE DD CC BB AA 99 88 77 66 55 44 33 22 11");
}

TEST(BinarySerializableTest, VariableFormsExactBytes) {
  // 300 is 2 * 128 + 44, so the low seven bits 0x2C come first without the stop bit, then 2 with
  // the 0x80 stop bit, giving 82.
  EXPECT_EQ(bytes_of(VInt(300)), "2C 82");
  // Lengths are VInt prefixes: an empty string is only the count 0 with its stop bit, 80, and 'é'
  // is two UTF-8 bytes, so its prefix is 82.
  EXPECT_EQ(bytes_of(std::string("")), "80");
  EXPECT_EQ(bytes_of(std::string("ab")), "82 61 62");
  EXPECT_EQ(bytes_of(std::string("é")), "82 C3 A9");
  EXPECT_EQ(bytes_of(std::vector<std::uint8_t>{}), "80");
  EXPECT_EQ(bytes_of(std::vector<std::uint8_t>{1, 2, 255}), "83 01 02 FF");
  // Each element is a VInt too: 1 is 81, and 128 needs two groups, 00 and then 01 with the stop
  // bit, 81.
  EXPECT_EQ(bytes_of(std::vector<VInt>{VInt(1), VInt(128)}), "82 81 00 81");
  EXPECT_EQ(bytes_of(std::vector<std::uint32_t>{1}), "81 01 00 00 00");

  VecWriter w;
  ASSERT_TRUE(serialize_vint_list(std::vector<std::uint64_t>{0, 300, 1ULL << 63}, w));
  // 2^63 takes ten VInt bytes: nine groups of seven zero bits, then the one remaining bit with the
  // stop bit, 81.
  EXPECT_EQ(hex(w.bytes()), "83 80 2C 82 00 00 00 00 00 00 00 00 00 81");
  ByteSpan reader(w.bytes());
  auto list = deserialize_vint_list(reader);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::uint64_t>{0, 300, 1ULL << 63}));

  // Borrowed writers give the owned forms' bytes.
  VecWriter t;
  ASSERT_TRUE(serialize_text("ab", t));
  ASSERT_TRUE(serialize_bytes(unhex("01 02"), t));
  EXPECT_EQ(hex(t.bytes()), "82 61 62 82 01 02");
}

TEST(BinarySerializableTest, RoundTrips) {
  EXPECT_EQ(round_trip(std::uint8_t{7}), 7);
  EXPECT_EQ(round_trip(true), true);
  EXPECT_EQ(round_trip(std::uint16_t{65535}), 65535);
  EXPECT_EQ(round_trip(std::uint32_t{123456789}), 123456789u);
  EXPECT_EQ(round_trip(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(round_trip(std::int64_t{-42}), -42);
  EXPECT_TRUE(round_trip(~u128{0}) == ~u128{0});
  EXPECT_EQ(round_trip(std::string(300, 'x')), std::string(300, 'x'));
  EXPECT_EQ(round_trip(std::vector<std::uint8_t>(200, 9)), std::vector<std::uint8_t>(200, 9));
  const std::vector<std::string> texts{"a", "", "hello"};
  EXPECT_EQ(round_trip(texts), texts);
  const std::vector<std::uint64_t> longs{1, 2, 3};
  EXPECT_EQ(round_trip(longs), longs);
}

TEST(BinarySerializableTest, ShortFixedWidthFailsToFillBuffer) {
  auto data = unhex("01 02 03");
  ByteSpan reader(data);
  auto r = deserialize<std::uint32_t>(reader);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::UnexpectedEof);
  // Only three of the four bytes a u32 needs are present, so the read fails instead of returning a
  // partial value.
  EXPECT_EQ(r.error().to_string(), "failed to fill whole buffer");
  ByteSpan empty;
  EXPECT_FALSE(deserialize<std::uint16_t>(empty));
  EXPECT_FALSE(deserialize<std::uint8_t>(empty));
  EXPECT_FALSE(deserialize<u128>(reader));
}

TEST(BinarySerializableTest, BoolOtherThanZeroOrOneIsInvalidData) {
  auto data = unhex("02");
  ByteSpan reader(data);
  auto r = deserialize<bool>(reader);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(r.error().to_string(), "invalid bool value on deserialization, data corrupted");
}

TEST(BinarySerializableTest, LengthPastInputIsAnErrorNotAShortValue) {
  // A text of declared length 5 with 2 bytes left: never returned shortened.
  auto text = unhex("85 61 62");
  ByteSpan t(text);
  auto r = deserialize<std::string>(t);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(r.error().to_string(), "failed to fill whole buffer");

  ByteSpan b(text);
  auto rb = deserialize<std::vector<std::uint8_t>>(b);
  ASSERT_FALSE(rb);
  EXPECT_EQ(rb.error().to_string(), "failed to fill whole buffer");
}

TEST(BinarySerializableTest, InvalidUtf8TextIsInvalidData) {
  // FF is no lead byte, C3 is followed by a byte that is not a continuation, ED A0 80 decodes into
  // the surrogate range and C0 80 is an overlong form.
  for (const std::string input : {"81 FF", "82 C3 28", "83 ED A0 80", "82 C0 80"}) {
    auto data = unhex(input);
    ByteSpan reader(data);
    auto r = deserialize<std::string>(reader);
    ASSERT_FALSE(r) << input;
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidData);
    EXPECT_EQ(r.error().to_string(), "stream did not contain valid UTF-8");
  }
}

TEST(BinarySerializableTest, HugeStoredCountsFailWithoutHugeAllocation) {
  // Count 2^63 with no elements after it: an error, not a reservation.
  auto data = unhex("00 00 00 00 00 00 00 00 00 81");
  {
    ByteSpan r(data);
    auto v = deserialize<std::vector<std::uint64_t>>(r);
    ASSERT_FALSE(v);
    // The u64 vector fails on its first missing element instead of reserving room for the stored
    // count.
    EXPECT_EQ(v.error().to_string(), "failed to fill whole buffer");
  }
  {
    ByteSpan r(data);
    auto v = deserialize<std::vector<VInt>>(r);
    ASSERT_FALSE(v);
    // VInt elements fail with the VInt reader's own end-of-buffer message.
    EXPECT_EQ(v.error().to_string(), "Reach end of buffer while reading VInt");
  }
  {
    ByteSpan r(data);
    // The VInt list reader must also fail on the missing elements.
    EXPECT_FALSE(deserialize_vint_list(r));
  }
  {
    ByteSpan r(data);
    EXPECT_FALSE(deserialize<std::string>(r));
  }
  {
    ByteSpan r(data);
    EXPECT_FALSE(deserialize<std::vector<std::string>>(r));
  }
}

TEST(BinarySerializableTest, WriterErrorIsReturnedUnchanged) {
  // As the expectations below show, this writer accepts three bytes and then reports OS error 28,
  // which serialize must pass through unchanged.
  testing::LimitedWriter w(3);
  auto r = serialize(std::uint64_t{1}, w);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), IoError::from_os_error(28));
  EXPECT_EQ(w.data.size(), 3u) << "what was written stays written";
}

}  // namespace
}  // namespace sarvik::common
