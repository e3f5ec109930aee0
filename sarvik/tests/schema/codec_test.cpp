/*
 * Pins the binary format of stored documents. A document is written as a VInt count of values.
 * Each value is a four-byte little-endian field number, a one-byte type code and a payload for
 * that type. Only fields the schema stores are written. The helpers build a schema, encode with
 * `BinaryDocumentSerializer` and decode with `deserialize_document`. The tests cover exact bytes
 * for each value kind, round trips, the legacy JSON object code, the nesting limit, and the exact
 * error for each kind of corrupt input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sarvik/common/vint.hpp"
#include "sarvik/common/monotonic.hpp"
#include "sarvik/common/rfc3339.hpp"
#include "sarvik/schema/document/codec.hpp"
#include "sarvik/schema/schema.hpp"
#include "test_support.hpp"

namespace sarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// Fields 0..n-1, all stored text fields unless listed as not stored.
Schema make_schema(std::size_t n, std::vector<std::size_t> not_stored = {}) {
  SchemaBuilder builder;
  for (std::size_t i = 0; i < n; ++i) {
    // Fields left out of `not_stored` lack STORE_VALUE, so the serializer skips their values.
    const bool stored = std::find(not_stored.begin(), not_stored.end(), i) == not_stored.end();
    std::string name = "f";  // appended: g++ 12 Release warns (-Wrestrict) on "f" + text
    name += std::to_string(i);
    builder.add_field(FieldEntry(name, FieldType::str(stored ? STORE_VALUE : FULL_TEXT)));
  }
  return std::move(builder).build();
}

// On failure the expectation is recorded and whatever was already in the buffer is returned.
Bytes encode(const SarvikDocument& document, const Schema& schema) {
  Bytes buffer;
  BinaryDocumentSerializer serializer(buffer, schema);
  auto done = serializer.serialize_doc(document);
  EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().to_string());
  return buffer;
}

// On failure it returns an empty document, so the caller's comparison fails as well instead of
// reading an empty result.
SarvikDocument decode(const Bytes& bytes) {
  auto document = deserialize_document(bytes);
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().to_string());
  return document ? std::move(*document) : SarvikDocument();
}

// "<no error>" makes an unexpected success show up in the caller's EXPECT_EQ message.
std::string decode_error(const Bytes& bytes) {
  auto document = deserialize_document(bytes);
  EXPECT_FALSE(document.has_value());
  return document ? std::string("<no error>") : document.error().to_string();
}

SarvikDocument single(std::uint32_t field, OwnedValue value) {
  SarvikDocument document;
  document.push_value(Field::from_field_id(field), std::move(value));
  return document;
}

// Joins byte runs, so a test can build input from a fixed header plus computed parts.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The offsets point into "hello world": 0 to 5 for "hello", 6 to 11 for "world", at positions 0
// and 1.
PreTokenizedString pre_tokenized() {
  tokenizer_api::Token hello;
  hello.offset_from = 0;
  hello.offset_to = 5;
  hello.position = 0;
  hello.text = "hello";
  tokenizer_api::Token world;
  world.offset_from = 6;
  world.offset_to = 11;
  world.position = 1;
  world.text = "world";
  return PreTokenizedString{"hello world", {hello, world}};
}

// --- Exact bytes -------------------------------------------------------------

TEST(BinaryDocumentCodec, WritesExactBytesOfSmallDocuments) {
  // Only the stored value is written: count 1, field 2, code 0, length 2, "hi".
  {
    // Fields 0 and 1 are not stored in this schema, so only the field-2 value is written.
    SarvikDocument document;
    document.push_value(Field::from_field_id(0), OwnedValue::from("not stored"));
    document.push_value(Field::from_field_id(2), OwnedValue::from("hi"));
    // After the count, the field number takes four little-endian bytes (02 00 00 00), and the
    // string length is a one-byte VInt.
    EXPECT_EQ(encode(document, make_schema(3, {0, 1})), (Bytes{0x81, 0x02, 0x00, 0x00, 0x00, 0x00, 0x82, 0x68, 0x69}));
  }
  const Schema schema = make_schema(1);
  // Code 0x02, then the 64-bit value little-endian; -1 is all ones.
  EXPECT_EQ(encode(single(0, OwnedValue::from_i64(-1)), schema),
            (Bytes{0x81, 0, 0, 0, 0, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // A bool is its code and one byte, 0 or 1.
  EXPECT_EQ(encode(single(0, OwnedValue::from_bool(true)), schema), (Bytes{0x81, 0, 0, 0, 0, 0x09, 0x01}));
  // Null is its code alone, with no payload.
  EXPECT_EQ(encode(single(0, OwnedValue::null()), schema), (Bytes{0x81, 0, 0, 0, 0, 0x0B}));
  // 0x0102 little-endian puts 0x02 first.
  EXPECT_EQ(encode(single(0, OwnedValue::from_u64(0x0102)), schema),
            (Bytes{0x81, 0, 0, 0, 0, 0x01, 0x02, 0x01, 0, 0, 0, 0, 0, 0}));
  // 1.0 = 0x3FF0...: sign bit clear, so it is set.
  EXPECT_EQ(encode(single(0, OwnedValue::from_f64(1.0)), schema),
            (Bytes{0x81, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF}));
  // -1.0 = 0xBFF0...: all bits inverted.
  EXPECT_EQ(encode(single(0, OwnedValue::from_f64(-1.0)), schema),
            (Bytes{0x81, 0, 0, 0, 0, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x40}));
  // A date is stored in microseconds: 1,500 ns -> 1 us.
  EXPECT_EQ(encode(single(0, OwnedValue::from_date(common::DateTime::from_timestamp_nanos(1'500))), schema),
            (Bytes{0x81, 0, 0, 0, 0, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0}));
  // ::1 is the u128 1, little-endian.
  common::Ipv6Addr loopback;
  // Only the last octet is set, so the 128-bit value is 1 and its first little-endian byte is
  // 0x01.
  loopback.octets[15] = 1;
  EXPECT_EQ(encode(single(0, OwnedValue::from_ip_addr(loopback)), schema),
            (Bytes{0x81, 0, 0, 0, 0, 0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Facet /a/b: its encoded path a 0x00 b.
  EXPECT_EQ(encode(single(0, OwnedValue::from_facet(*Facet::from_text("/a/b"))), schema),
            (Bytes{0x81, 0, 0, 0, 0, 0x03, 0x83, 'a', 0x00, 'b'}));
  // Bytes take a VInt length, here one byte, then the raw payload.
  EXPECT_EQ(encode(single(0, OwnedValue::from_bytes({0xAB})), schema), (Bytes{0x81, 0, 0, 0, 0, 0x04, 0x81, 0xAB}));
  // An array: count, then the values.
  EXPECT_EQ(encode(single(0, OwnedValue::from_array({OwnedValue::from_bool(false), OwnedValue::null()})), schema),
            (Bytes{0x81, 0, 0, 0, 0, 0x0C, 0x82, 0x09, 0x00, 0x0B}));
  // An object with keys b then a is written a first, item count 4.
  ObjectMap map;
  // Inserted b first, but the expected bytes list a first.
  map.insert("b", OwnedValue::from_bool(true));
  map.insert("a", OwnedValue::null());
  // The count of 4 counts two keys and two values; each key is a string value (code 0, length,
  // text), followed by its value.
  EXPECT_EQ(encode(single(0, OwnedValue::from_object(map)), schema),
            (Bytes{0x81, 0, 0, 0, 0, 0x0D, 0x84, 0x00, 0x81, 'a', 0x0B, 0x00, 0x81, 'b', 0x09, 0x01}));
  // A nested pre-tokenized string: code 7, extension 0, then its JSON text.
  const std::string json = pre_tokenized_to_json_text(pre_tokenized());
  // Only the start of the JSON is pinned; the expected bytes below are built from the same `json`,
  // so the rest of its layout does not matter here.
  EXPECT_EQ(json.substr(0, 24), R"({"text":"hello world","t)");
  // Array count 1, code 7, extension byte 0, then the JSON length as a VInt and the JSON text.
  EXPECT_EQ(encode(single(0, OwnedValue::from_array({OwnedValue::from_pre_tokenized(pre_tokenized())})), schema),
            cat({{0x81, 0, 0, 0, 0, 0x0C, 0x81, 0x07, 0x00}, [&] {
                   Bytes length;
                   // Built with `VInt::serialize_into_vec` because the JSON length is not fixed by
                   // the test.
                   common::VInt::serialize_into_vec(json.size(), length);
                   return length;
                 }(),
                 text_bytes(json)}));
}

// --- Round trips ----------------------------------------------------------------

TEST(BinaryDocumentCodec, RoundTripsEveryValueKind) {
  // A non-empty array and an empty object inside an object, for nesting and the empty case
  // together.
  ObjectMap object;
  object.insert("z", OwnedValue::from_array({OwnedValue::from_i64(-5), OwnedValue::from("nested")}));
  object.insert("a", OwnedValue::from_object({}));
  common::Ipv6Addr address = common::Ipv6Addr::from_ipv4_mapped(192, 168, 1, 20);
  // Covers the extremes as well: the largest u64, the smallest i64, and empty strings, bytes and
  // arrays.
  const std::vector<OwnedValue> values = {
      OwnedValue::null(),
      OwnedValue::from("text with ünïcode"),
      OwnedValue::from(""),
      OwnedValue::from_u64(std::numeric_limits<std::uint64_t>::max()),
      OwnedValue::from_i64(std::numeric_limits<std::int64_t>::min()),
      OwnedValue::from_f64(3.25),
      OwnedValue::from_bool(false),
      OwnedValue::from_date(common::DateTime::from_timestamp_nanos(1'714'550'400'123'456'000)),
      OwnedValue::from_facet(*Facet::from_text("/category/sub")),
      OwnedValue::from_bytes({0, 1, 2, 255}),
      OwnedValue::from_bytes({}),
      OwnedValue::from_ip_addr(address),
      OwnedValue::from_array({}),
      OwnedValue::from_array({OwnedValue::from_pre_tokenized(pre_tokenized()), OwnedValue::from_u64(7)}),
      OwnedValue::from_object(object),
  };
  SarvikDocument document;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Values rotate over fields 0, 1 and 2, so each field holds several values in order; with
    // `make_schema(3)` all are stored.
    document.push_value(Field::from_field_id(static_cast<std::uint32_t>(i % 3)), values[i]);
  }
  EXPECT_EQ(decode(encode(document, make_schema(3))), document);
}

TEST(BinaryDocumentCodec, TopLevelPreTokenizedComesBackAsText) {
  // At top level the pre-tokenized value is written, but decoding yields only its text.
  const Bytes bytes = encode(single(0, OwnedValue::from_pre_tokenized(pre_tokenized())), make_schema(1));
  // Nested in an array, the same kind of value round trips whole, as the every-kind test shows.
  EXPECT_EQ(decode(bytes), single(0, OwnedValue::from("hello world")));
}

TEST(BinaryDocumentCodec, DatesComeBackToWholeMicrosecondsTowardZero) {
  const Schema schema = make_schema(1);
  // Encodes a date, decodes it and returns its nanoseconds, to show what precision survives.
  const auto round_trip = [&](std::int64_t nanos) {
    const SarvikDocument back =
        decode(encode(single(0, OwnedValue::from_date(common::DateTime::from_timestamp_nanos(nanos))), schema));
    return back.get_first(Field::from_field_id(0))->get_if<common::DateTime>()->into_timestamp_nanos();
  };
  EXPECT_EQ(round_trip(1'700'000'000'123'456'789), 1'700'000'000'123'456'000);
  // -1,000,000,001 ns is cut to -1,000,000 µs and read back as -1,000,000,000 ns, toward zero
  // rather than down.
  EXPECT_EQ(round_trip(-1'000'000'001), -1'000'000'000);
  // -999 ns is less than one microsecond in size, so it becomes 0, not -1,000.
  EXPECT_EQ(round_trip(-999), 0);
}

TEST(BinaryDocumentCodec, FloatsRoundTripBitForBit) {
  const Schema schema = make_schema(1);
  // NaNs never compare equal to themselves, so bit patterns are compared instead of doubles.
  const std::uint64_t patterns[] = {
      std::bit_cast<std::uint64_t>(0.0),
      std::bit_cast<std::uint64_t>(-0.0),
      std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity()),
      std::bit_cast<std::uint64_t>(-std::numeric_limits<double>::infinity()),
      std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN()),
      0x7FF0'0000'0000'0001ull,  // signalling NaN payload
      0xFFF8'0000'DEAD'BEEFull,  // negative NaN with payload
      std::bit_cast<std::uint64_t>(std::numeric_limits<double>::denorm_min()),
  };
  for (const std::uint64_t bits : patterns) {
    const SarvikDocument back =
        decode(encode(single(0, OwnedValue::from_f64(std::bit_cast<double>(bits))), schema));
    const double* value = back.get_first(Field::from_field_id(0))->get_if<double>();
    ASSERT_NE(value, nullptr);
    // Payloads and the signs of zero and NaN must come back exactly.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*value), bits);
  }
  // The image keeps the order of the numbers.
  EXPECT_LT(common::f64_to_u64(-2.0), common::f64_to_u64(-1.0));
  EXPECT_LT(common::f64_to_u64(-1.0), common::f64_to_u64(0.0));
  EXPECT_LT(common::f64_to_u64(0.0), common::f64_to_u64(1.5));
}

TEST(BinaryDocumentCodec, RepeatedObjectKeyKeepsTheLaterValue) {
  // Item count 4: key "k" with false, then key "k" again with true.
  const Bytes bytes = {0x81, 0, 0, 0, 0, 0x0D, 0x84, 0x00, 0x81, 'k', 0x09, 0x00, 0x00, 0x81, 'k', 0x09, 0x01};
  ObjectMap expected;
  expected.insert("k", OwnedValue::from_bool(true));
  // The decoder keeps the second value for the repeated key.
  EXPECT_EQ(decode(bytes), single(0, OwnedValue::from_object(expected)));
}

TEST(BinaryDocumentCodec, ReadsLegacyJsonObjectValues) {
  // Code 8: JSON text up to its closing brace, then the next field value.
  const std::string json = R"(  {"b": "2024-05-01T10:00:00.1234567+02:00", "a": [1, -2, "x}"], "c": {"d": 1.5}})";
  // Count 2: field 0 with code 8 and the JSON, then field 1 with a true bool.
  const Bytes bytes = cat({{0x82, 0, 0, 0, 0, 0x08}, text_bytes(json), {1, 0, 0, 0, 0x09, 0x01}});
  ObjectMap inner;
  inner.insert("d", OwnedValue::from_f64(1.5));
  ObjectMap expected;
  // JSON integers come back as i64 values.
  expected.insert("a", OwnedValue::from_array({OwnedValue::from_i64(1), OwnedValue::from_i64(-2), OwnedValue::from("x}")}));
  // The string with a +02:00 offset comes back as a date in UTC, with the seventh fractional digit
  // dropped.
  expected.insert("b", OwnedValue::from_date(*common::parse_rfc3339("2024-05-01T08:00:00.123456Z")));
  expected.insert("c", OwnedValue::from_object(inner));
  SarvikDocument document = single(0, OwnedValue::from_object(expected));
  document.push_value(Field::from_field_id(1), OwnedValue::from_bool(true));
  EXPECT_EQ(decode(bytes), document);

  // Broken JSON fails with the parser's line and column; the value read as 5 is no map.
  EXPECT_EQ(decode_error(cat({{0x81, 0, 0, 0, 0, 0x08}, text_bytes(R"({"a":)")})),
            "EOF while parsing a value at line 1 column 5");
  EXPECT_EQ(decode_error(cat({{0x81, 0, 0, 0, 0, 0x08}, text_bytes("5")})),
            "invalid type: integer `5`, expected a map at line 1 column 1");
  // Code 8 with no text at all fails at column 0.
  EXPECT_EQ(decode_error({0x81, 0, 0, 0, 0, 0x08}), "EOF while parsing a value at line 1 column 0");
}

TEST(BinaryDocumentCodec, NestingUpToTheLimitRoundTrips) {
  OwnedValue value = OwnedValue::from_i64(1);
  for (std::size_t i = 0; i < kMaxNestingDepth; ++i) {
    // Arrays and objects alternate, so the limit applies to nesting of either kind.
    value = (i % 2 == 0) ? OwnedValue::from_array({std::move(value)}) : [&] {
      ObjectMap map;
      map.insert("k", std::move(value));
      return OwnedValue::from_object(std::move(map));
    }();
  }
  const Schema schema = make_schema(1);
  // Exactly `kMaxNestingDepth` levels still encode and decode.
  EXPECT_EQ(decode(encode(single(0, value), schema)), single(0, value));

  // One level more is refused by the writer.
  Bytes buffer;
  BinaryDocumentSerializer serializer(buffer, schema);
  // Wrapping once more passes the limit, and the writer refuses instead of writing bytes the
  // reader would reject.
  auto done = serializer.serialize_doc(single(0, OwnedValue::from_array({value})));
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().to_string(), "Value nesting exceeds the maximum depth of 128");
}

// --- Corrupt input ------------------------------------------------------------------

TEST(BinaryDocumentCodec, CorruptInputIsAnErrorNeverACrash) {
  const std::string prefix = "The value could not be read: ";
  Bytes too_deep;
  // `kMaxNestingDepth` + 1 arrays of one value each, ending in a null, are one level too deep for
  // the reader.
  for (std::size_t i = 0; i <= kMaxNestingDepth; ++i) {
    too_deep.insert(too_deep.end(), {0x0C, 0x81});
  }
  too_deep.push_back(0x0B);
  const struct {
    const char* name;
    Bytes bytes;
    // Expected message; most carry the read-error prefix.
    std::string error;
  } cases[] = {
      {"empty input", {}, prefix + "Reach end of buffer while reading VInt"},
      {"count cut short", {0x01}, prefix + "Reach end of buffer while reading VInt"},
      {"field number cut short", {0x81, 0x00, 0x00}, prefix + "failed to fill whole buffer"},
      {"type code missing", {0x81, 0, 0, 0, 0}, prefix + "failed to fill whole buffer"},
      {"type code 14", {0x81, 0, 0, 0, 0, 14}, prefix + "No field type is associated with code 14"},
      {"type code 255", {0x81, 0, 0, 0, 0, 255}, prefix + "No field type is associated with code 255"},
      {"extension byte missing", {0x81, 0, 0, 0, 0, 0x07}, prefix + "failed to fill whole buffer"},
      {"extension byte 1", {0x81, 0, 0, 0, 0, 0x07, 0x01}, prefix + "No extended field type is associated with code 1"},
      {"bool byte 2", {0x81, 0, 0, 0, 0, 0x09, 0x02}, prefix + "invalid bool value on deserialization, data corrupted"},
      {"u64 cut short", {0x81, 0, 0, 0, 0, 0x01, 1, 2, 3}, prefix + "failed to fill whole buffer"},
      {"ip cut short", {0x81, 0, 0, 0, 0, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8}, prefix + "failed to fill whole buffer"},
      {"string length cut short", {0x81, 0, 0, 0, 0, 0x00, 0x05}, prefix + "Reach end of buffer while reading VInt"},
      {"string past the input", {0x81, 0, 0, 0, 0, 0x00, 0x85, 'a'}, prefix + "failed to fill whole buffer"},
      {"huge string length", {0x81, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x81}, prefix + "failed to fill whole buffer"},
      {"string not UTF-8", {0x81, 0, 0, 0, 0, 0x00, 0x82, 0xC3, 0x28}, prefix + "stream did not contain valid UTF-8"},
      {"bytes past the input", {0x81, 0, 0, 0, 0, 0x04, 0x83, 1}, prefix + "failed to fill whole buffer"},
      {"pre-tokenized text not JSON",
       {0x81, 0, 0, 0, 0, 0x0C, 0x81, 0x07, 0x00, 0x82, '{', '}'},
       prefix + "Failed to parse string data as PreTokenizedString."},
      {"object key not a string",
       {0x81, 0, 0, 0, 0, 0x0D, 0x82, 0x09, 0x01, 0x0B},
       "Type Mismatch: Expected String but found Bool"},
      {"odd object item count",
       {0x81, 0, 0, 0, 0, 0x0D, 0x83, 0x00, 0x81, 'a', 0x0B, 0x00, 0x81, 'b'},
       prefix + "Object item count 3 is odd"},
      {"object entries missing", {0x81, 0, 0, 0, 0, 0x0D, 0x82}, prefix + "Count of 2 items exceeds the 0 bytes left"},
      {"object value missing", {0x81, 0, 0, 0, 0, 0x0D, 0x82, 0x00, 0x81, 'a'}, prefix + "failed to fill whole buffer"},
      {"huge array count",
       {0x81, 0, 0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x0B},
       prefix + "Count of 1152921504606846976 items exceeds the 1 bytes left"},
      {"huge document count", {0, 0, 0, 0, 0x84, 0x0B}, prefix + "Count of 1073741824 items exceeds the 1 bytes left"},
      {"array shorter than its count", {0x81, 0, 0, 0, 0, 0x0C, 0x82, 0x0B, 0x01, 0x05}, prefix + "failed to fill whole buffer"},
      {"array count past the input", {0x81, 0, 0, 0, 0, 0x0C, 0x83, 0x0B, 0x0B}, prefix + "Count of 3 items exceeds the 2 bytes left"},
      {"nesting too deep", cat({{0x81, 0, 0, 0, 0}, too_deep}),
       prefix + "Value nesting exceeds the maximum depth of 128"},
      {"date overflowing nanoseconds",
       {0x81, 0, 0, 0, 0, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       prefix + "DateTime value out of range: 9223372036854775807 microseconds"},
      {"date underflowing nanoseconds",
       {0x81, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x80},
       prefix + "DateTime value out of range: -9223372036854775808 microseconds"},
      {"third of five values cut",
       {0x85, 0, 0, 0, 0, 0x0B, 0, 0, 0, 0, 0x0B, 0, 0, 0, 0, 0x09},
       prefix + "failed to fill whole buffer"},
      {"count of three, two values", {0x83, 0, 0, 0, 0, 0x0B, 1, 0, 0, 0, 0x0B}, prefix + "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    // The case name is printed with any mismatch, to tell the cases apart.
    EXPECT_EQ(decode_error(c.bytes), c.error) << c.name;
  }

  // Nested arrays each announcing (almost) every byte left: refused at the
  // depth limit, without reserving memory per level for the announced counts.
  Bytes greedy = {0x81, 0, 0, 0, 0};
  // Each level claims 65,536 items, and that many null bytes follow, so no level fails the
  // bytes-left check before the depth check does.
  const std::size_t padding = 1 << 16;
  for (std::size_t i = 0; i <= kMaxNestingDepth; ++i) {
    greedy.push_back(0x0C);
    common::VInt::serialize_into_vec(padding, greedy);
  }
  greedy.resize(greedy.size() + padding, 0x0B);
  // The depth error wins even though each count looks plausible.
  EXPECT_EQ(decode_error(greedy), prefix + "Value nesting exceeds the maximum depth of 128");
}

TEST(BinaryDocumentCodec, EveryTruncationAndByteFlipOfADocumentIsHandled) {
  ObjectMap object;
  object.insert("key", OwnedValue::from_array({OwnedValue::from_f64(1.5), OwnedValue::from("v")}));
  SarvikDocument document;
  document.push_value(Field::from_field_id(0), OwnedValue::from("hello"));
  document.push_value(Field::from_field_id(1), OwnedValue::from_object(object));
  document.push_value(Field::from_field_id(0),
                      OwnedValue::from_array({OwnedValue::from_pre_tokenized(pre_tokenized()),
                                              OwnedValue::from_date(common::DateTime::from_timestamp_nanos(5'000))}));
  // Two fields, a nested object, a pre-tokenized value inside an array, and a date.
  const Bytes bytes = encode(document, make_schema(2));
  EXPECT_EQ(decode(bytes), document);
  // Every proper prefix, down to the empty one, must be rejected.
  for (std::size_t len = 0; len < bytes.size(); ++len) {
    EXPECT_FALSE(deserialize_document(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len))))
        << "prefix of " << len << " bytes";
  }
  // Flipped bytes may or may not decode; they must never crash or over-read.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Flips the low bit, the high bit (which changes where a VInt ends), or the whole byte.
    for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
      Bytes mutated = bytes;
      mutated[i] ^= mask;
      (void)deserialize_document(mutated);
    }
  }
}

TEST(BinaryDocumentCodec, ValueDeserializerReportsTheTypeItRead) {
  // Code 7 and extension 0 are enough for the type, before any payload is read.
  const Bytes bytes = {0x07, 0x00};
  common::ByteSpan reader(bytes);
  auto decoder = BinaryValueDeserializer::from_reader(reader);
  ASSERT_TRUE(decoder.has_value());
  EXPECT_EQ(decoder->value_type(), ValueType::PreTokStr);
  // A visitor that takes nothing refuses with UnsupportedType.
  const Bytes null_bytes = {0x0B};
  common::ByteSpan null_reader(null_bytes);
  auto null_decoder = BinaryValueDeserializer::from_reader(null_reader);
  // The default visitor accepts no type, so even a null value is refused.
  ValueVisitor refusing;
  auto visited = null_decoder->deserialize_any(refusing);
  ASSERT_FALSE(visited.has_value());
  // The error names the type that was read.
  EXPECT_EQ(visited.error().to_string(), "Unsupported Type: Null cannot be deserialized from the given visitor");
}

}  // namespace
}  // namespace sarvik
