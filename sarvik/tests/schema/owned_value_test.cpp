/*
 * Tests how OwnedValue is built from parsed JSON, covering integer-width choice, RFC 3339 strings
 * becoming UTC dates, and nested arrays and objects. It also tests that ObjectMap keeps keys
 * sorted and overwrites duplicates, and that borrowed views expose leaves, arrays and objects
 * without copying. A final test checks that SarvikDocument keeps field values in push order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "corvel/json.hpp"
#include "sarvik/schema/document/owned_value.hpp"
#include "sarvik/schema/document/sarvik_document.hpp"
#include "test_support.hpp"

namespace sarvik {
namespace {

// Parses with the corvel reader and converts the result. A parse failure is flagged as a test
// failure.
OwnedValue json(std::string_view text) {
  auto parsed = corvel::json::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return OwnedValue::from_json(*parsed);
}

// Builds a date from UTC calendar fields by dereferencing the from_utc result, so callers pass
// only valid fields.
OwnedValue date(std::int64_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour, std::uint32_t minute,
                std::uint32_t second, std::uint32_t nanosecond = 0) {
  common::CivilDateTime civil{year, month, day, hour, minute, second, nanosecond, 0};
  return OwnedValue::from_date(*common::DateTime::from_utc(civil));
}

// Builds a date directly from signed nanoseconds since the Unix epoch, which is the form used for
// range ends and pre-1970 values.
OwnedValue nanos(std::int64_t value) { return OwnedValue::from_date(common::DateTime::from_timestamp_nanos(value)); }

struct MappingCase {
  const char* json;
  OwnedValue expected;
};

TEST(OwnedValueFromJson, MapsScalarsNumbersAndDates) {
  constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
  // 2^63 is too big for I64 and becomes U64, and -2^63-1 becomes F64. Offsets are subtracted, so
  // 00:30-01:30 gives 02:00 UTC. Lower-case t and z are accepted, and fraction digits past nine
  // are cut off. Second 60 is accepted on the listed leap day and maps to the last nanosecond of
  // 23:59:59. Impossible dates, a 24 hour, an empty fraction and a +24:00 offset all stay text.
  const MappingCase cases[] = {
      {"null", OwnedValue::null()},
      {"true", OwnedValue::from_bool(true)},
      {"false", OwnedValue::from_bool(false)},
      // Integers: non-negative up to 2^63 - 1 are I64, larger U64, past u64 F64.
      {"0", OwnedValue::from_i64(0)},
      {"9223372036854775807", OwnedValue::from_i64(i64_max)},
      {"9223372036854775808", OwnedValue::from_u64(9223372036854775808ull)},
      {"18446744073709551615", OwnedValue::from_u64(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", OwnedValue::from_f64(18446744073709551616.0)},
      {"-1", OwnedValue::from_i64(-1)},
      {"-9223372036854775808", OwnedValue::from_i64(i64_min)},
      {"-9223372036854775809", OwnedValue::from_f64(-9223372036854775809.0)},
      {"1.0", OwnedValue::from_f64(1.0)},
      {"1e3", OwnedValue::from_f64(1000.0)},
      {"1.7976931348623157e308", OwnedValue::from_f64(std::numeric_limits<double>::max())},
      {"5e-324", OwnedValue::from_f64(std::numeric_limits<double>::denorm_min())},
      // Dates: digit-led RFC 3339 with offset, converted to UTC, full precision.
      {R"("2024-05-01T10:00:00+02:00")", date(2024, 5, 1, 8, 0, 0)},
      {R"("2024-05-01T08:00:00Z")", date(2024, 5, 1, 8, 0, 0)},
      {R"("2024-05-01t08:00:00z")", date(2024, 5, 1, 8, 0, 0)},
      {R"("2024-05-01T08:00:00.123456789Z")", date(2024, 5, 1, 8, 0, 0, 123456789)},
      {R"("2024-05-01T08:00:00.1234567891234Z")", date(2024, 5, 1, 8, 0, 0, 123456789)},
      {R"("2024-05-01T00:30:00-01:30")", date(2024, 5, 1, 2, 0, 0)},
      {R"("1969-12-31T23:59:59.999999999Z")", nanos(-1)},
      {R"("2016-12-31T23:59:60Z")", date(2016, 12, 31, 23, 59, 59, 999999999)},
      // The ends of the 64-bit nanosecond range are dates; one step past is text.
      {R"("2262-04-11T23:47:16.854775807Z")", nanos(i64_max)},
      {R"("1677-09-21T00:12:43.145224192Z")", nanos(i64_min)},
      {R"("2262-04-11T23:47:16.854775808Z")", OwnedValue::from("2262-04-11T23:47:16.854775808Z")},
      {R"("1677-09-21T00:12:43.145224191Z")", OwnedValue::from("1677-09-21T00:12:43.145224191Z")},
      {R"("9999-12-31T23:59:59Z")", OwnedValue::from("9999-12-31T23:59:59Z")},
      // Not dates: stay text unchanged.
      {R"("2024-05-01")", OwnedValue::from("2024-05-01")},
      {R"(" 2024-05-01T10:00:00+02:00")", OwnedValue::from(" 2024-05-01T10:00:00+02:00")},
      {R"("2024-05-01T10:00:00")", OwnedValue::from("2024-05-01T10:00:00")},
      {R"("2024-05-01T10:00:00+02:00 ")", OwnedValue::from("2024-05-01T10:00:00+02:00 ")},
      {R"("2024-05-01 10:00:00Z")", OwnedValue::from("2024-05-01 10:00:00Z")},
      {R"("2024-02-30T10:00:00Z")", OwnedValue::from("2024-02-30T10:00:00Z")},
      {R"("2024-05-01T24:00:00Z")", OwnedValue::from("2024-05-01T24:00:00Z")},
      {R"("2024-05-01T10:00:00.Z")", OwnedValue::from("2024-05-01T10:00:00.Z")},
      {R"("2024-05-01T10:00:00+24:00")", OwnedValue::from("2024-05-01T10:00:00+24:00")},
      {R"("2016-12-30T23:59:60Z")", OwnedValue::from("2016-12-30T23:59:60Z")},
      {R"("1st place")", OwnedValue::from("1st place")},
      {R"("")", OwnedValue::from("")},
      {R"("hello")", OwnedValue::from("hello")},
  };
  // Streams the JSON text so a mismatch names the input.
  for (const auto& c : cases) {
    EXPECT_EQ(json(c.json), c.expected) << c.json;
  }
  // -0 is read as a float and keeps its sign.
  const OwnedValue negative_zero = json("-0");
  ASSERT_EQ(negative_zero.kind(), OwnedValue::Kind::F64);
  EXPECT_TRUE(std::signbit(*negative_zero.get_if<double>()));
}

TEST(OwnedValueFromJson, MapsNestedArraysAndObjectsInKeyOrder) {
  // Keys end up sorted regardless of source order, the nested date string becomes a date, and an
  // empty object stays an empty object.
  const OwnedValue value = json(R"({"b": [1, {"d": null, "c": "2024-05-01T10:00:00Z"}], "a": "x", "e": {}})");
  ObjectMap inner;
  inner.insert("c", date(2024, 5, 1, 10, 0, 0));
  inner.insert("d", OwnedValue::null());
  ObjectMap outer;
  outer.insert("b", OwnedValue::from_array({OwnedValue::from_i64(1), OwnedValue::from_object(inner)}));
  outer.insert("e", OwnedValue::from_object({}));
  outer.insert("a", OwnedValue::from("x"));
  EXPECT_EQ(value, OwnedValue::from_object(outer));

  // The object view yields entries in sorted key order, so the source order b, a, e comes out as
  // "abe".
  auto object = value.as_value().as_object();
  ASSERT_TRUE(object.has_value());
  std::string keys;
  while (auto entry = object->next()) {
    keys += entry->first;
  }
  EXPECT_EQ(keys, "abe");
}

TEST(ObjectMap, KeepsKeysOrderedAndLaterValueWins) {
  // Inserting keeps entries sorted by key. A repeated key replaces its value, so the size stays 3
  // and "b" holds 4, and looking up an unknown key returns nullptr.
  ObjectMap map;
  map.insert("b", OwnedValue::from_i64(1));
  map.insert("a", OwnedValue::from_i64(2));
  map.insert("c", OwnedValue::from_i64(3));
  map.insert("b", OwnedValue::from_i64(4));
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.entries()[0].first, "a");
  EXPECT_EQ(map.entries()[1].first, "b");
  EXPECT_EQ(map.entries()[2].first, "c");
  EXPECT_EQ(*map.get("b"), OwnedValue::from_i64(4));
  EXPECT_EQ(map.get("z"), nullptr);
}

TEST(OwnedValueView, OnlyStrLeavesYieldText) {
  // Only a plain string yields text. Pre-tokenized strings, numbers and arrays give nullopt, and a
  // date-like string built with from() stays a string.
  EXPECT_EQ(OwnedValue::from("2024-05-01T10:00:00Z").as_value().as_str(), "2024-05-01T10:00:00Z");
  EXPECT_EQ(OwnedValue::from_pre_tokenized(PreTokenizedString{"text", {}}).as_value().as_str(), std::nullopt);
  EXPECT_EQ(OwnedValue::from_i64(1).as_value().as_str(), std::nullopt);
  EXPECT_EQ(OwnedValue::from_array({OwnedValue::from("x")}).as_value().as_str(), std::nullopt);

  const struct {
    OwnedValue value;
    LeafKind kind;
  } leaves[] = {
      {OwnedValue::null(), LeafKind::Null},
      {OwnedValue::from("x"), LeafKind::Str},
      {OwnedValue::from_u64(1), LeafKind::U64},
      {OwnedValue::from_i64(1), LeafKind::I64},
      {OwnedValue::from_f64(1), LeafKind::F64},
      {OwnedValue::from_date(common::DateTime()), LeafKind::Date},
      {OwnedValue::from_facet(Facet::root()), LeafKind::Facet},
      {OwnedValue::from_bytes({1, 2}), LeafKind::Bytes},
      {OwnedValue::from_ip_addr(common::Ipv6Addr{}), LeafKind::IpAddr},
      {OwnedValue::from_bool(true), LeafKind::Bool},
      {OwnedValue::from_pre_tokenized({}), LeafKind::PreTokStr},
  };
  // Every kind in the table is a leaf, so as_leaf is never null here and its kind matches.
  for (const auto& leaf : leaves) {
    const ReferenceValue view = leaf.value.as_value();
    ASSERT_NE(view.as_leaf(), nullptr);
    EXPECT_EQ(view.as_leaf()->kind(), leaf.kind);
  }
  // The leaf view borrows the stored buffer, so both data pointers are equal.
  const OwnedValue bytes = OwnedValue::from_bytes({7, 8});
  const auto borrowed = bytes.as_value().as_leaf()->as_bytes();
  ASSERT_TRUE(borrowed.has_value());
  EXPECT_EQ(borrowed->data(), bytes.get_if<OwnedValue::Bytes>()->data());  // no copy

  // The array view counts the remaining elements, returns pointers in order, and returns nullptr
  // once exhausted.
  const OwnedValue array = OwnedValue::from_array({OwnedValue::from_i64(1), OwnedValue::from("y")});
  auto elements = array.as_value().as_array();
  ASSERT_TRUE(elements.has_value());
  EXPECT_EQ(elements->remaining(), 2u);
  EXPECT_EQ(*elements->next(), OwnedValue::from_i64(1));
  EXPECT_EQ(*elements->next(), OwnedValue::from("y"));
  EXPECT_EQ(elements->next(), nullptr);
}

TEST(SarvikDocument, KeepsInsertionOrderAndGetFirstFindsTheFirstValue) {
  // Values are appended in push order and a repeated field keeps both of its values. get_first
  // returns the earliest one or nullptr for an absent field, and len counts every value.
  SarvikDocument document;
  const Field title = Field::from_field_id(0);
  const Field body = Field::from_field_id(1);
  document.push_value(title, OwnedValue::from("first"));
  document.push_value(body, OwnedValue::from("body"));
  document.push_value(title, OwnedValue::from("second"));
  ASSERT_NE(document.get_first(title), nullptr);
  EXPECT_EQ(*document.get_first(title), OwnedValue::from("first"));
  EXPECT_EQ(*document.get_first(body), OwnedValue::from("body"));
  EXPECT_EQ(document.get_first(Field::from_field_id(7)), nullptr);
  ASSERT_EQ(document.len(), 3u);
  EXPECT_EQ(document.field_values()[0].field, title);
  EXPECT_EQ(document.field_values()[1].field, body);
  EXPECT_EQ(document.field_values()[2].value, OwnedValue::from("second"));
}

}  // namespace
}  // namespace sarvik
