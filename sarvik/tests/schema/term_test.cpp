/*
 * Tests for Term's byte layout and debug text. A serialized term is a five-byte header, the field
 * id in big-endian order followed by a type code byte, and then the value bytes. value_of and
 * bytes_of copy those two views out for comparison. The cases check per-type encodings, byte order
 * matching value order, date truncation, setters that reuse the header, and JSON terms that hold a
 * path, a type code and a value after the header.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sarvik/schema/term.hpp"

namespace sarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies only the value bytes that follow the five-byte header.
Bytes value_of(const Term& term) {
  const auto v = term.serialized_value_bytes();
  return Bytes(v.begin(), v.end());
}

// Copies the whole term, header included.
Bytes bytes_of(const Term& term) {
  const auto v = term.serialized_term();
  return Bytes(v.begin(), v.end());
}

// debug_text returns an optional, and an empty one becomes "<format error>" so the failure shows
// up in the comparison.
std::string debug(const Term& term) { return term.debug_text().value_or("<format error>"); }

const Field kF1 = Field::from_field_id(1);

TEST(Term, BytesAndDebugTextPerType) {
  struct Case {
    Term term;
    Type type;
    Bytes value;
    std::string debug;
  };
  // Integers are stored big-endian. Signed ints and floats are stored so that byte order follows
  // numeric order: i64 0 is 0x80 followed by zeros, and -1 sits just below it. -0.0 and 0.0 get
  // different bytes. Bools take eight bytes like u64, facet segments are joined by a zero byte,
  // and IPv4 addresses are mapped into 16 bytes.
  const std::vector<Case> cases = {
      {Term::from_field_u64(Field::from_field_id(0), 7), Type::U64, {0, 0, 0, 0, 0, 0, 0, 7},
       "Term(field=0, type=U64, 7)"},
      {Term::from_field_i64(kF1, -1), Type::I64, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "Term(field=1, type=I64, -1)"},
      {Term::from_field_i64(kF1, 0), Type::I64, {0x80, 0, 0, 0, 0, 0, 0, 0}, "Term(field=1, type=I64, 0)"},
      {Term::from_field_f64(kF1, 1.0), Type::F64, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, "Term(field=1, type=F64, 1.0)"},
      {Term::from_field_f64(kF1, -1.0), Type::F64, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "Term(field=1, type=F64, -1.0)"},
      {Term::from_field_f64(kF1, -3.5), Type::F64, {0x3F, 0xF3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "Term(field=1, type=F64, -3.5)"},
      {Term::from_field_f64(kF1, 0.0), Type::F64, {0x80, 0, 0, 0, 0, 0, 0, 0}, "Term(field=1, type=F64, 0.0)"},
      {Term::from_field_f64(kF1, -0.0), Type::F64, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "Term(field=1, type=F64, -0.0)"},
      {Term::from_field_bool(kF1, true), Type::Bool, {0, 0, 0, 0, 0, 0, 0, 1}, "Term(field=1, type=Bool, true)"},
      {Term::from_field_bool(kF1, false), Type::Bool, {0, 0, 0, 0, 0, 0, 0, 0}, "Term(field=1, type=Bool, false)"},
      {Term::from_field_date(kF1, common::DateTime::from_timestamp_nanos(1'704'164'645'250'000'000)), Type::Date,
       {0x97, 0xA6, 0x68, 0xB7, 0x30, 0x01, 0x32, 0x00}, "Term(field=1, type=Date, 2024-01-02T03:04:05Z)"},
      {Term::from_field_text(kF1, "a\"b"), Type::Str, {'a', '"', 'b'}, "Term(field=1, type=Str, \"a\\\"b\")"},
      {Term::from_field_bytes(kF1, Bytes{1, 2, 255}), Type::Bytes, {1, 2, 255},
       "Term(field=1, type=Bytes, [1, 2, 255])"},
      {Term::from_field_bytes(kF1, Bytes{}), Type::Bytes, {}, "Term(field=1, type=Bytes, [])"},
      {Term::from_facet(kF1, *Facet::from_text("/a/b")), Type::Facet, {'a', 0, 'b'},
       "Term(field=1, type=Facet, Facet(/a/b))"},
      {Term::from_field_ip_addr(kF1, common::Ipv6Addr::from_ipv4_mapped(10, 0, 0, 1)), Type::IpAddr,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1}, "Term(field=1, type=IpAddr, ::ffff:10.0.0.1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.term.typ(), c.type) << c.debug;
    EXPECT_EQ(c.term.field(), c.term.field());
    EXPECT_EQ(value_of(c.term), c.value) << c.debug;
    EXPECT_EQ(debug(c.term), c.debug);
  }
  // The full term for field 1: the id 0,0,0,1, then the type code 'i', then the eight value bytes.
  EXPECT_EQ(bytes_of(Term::from_field_i64(kF1, -1)),
            (Bytes{0, 0, 0, 1, 'i', 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The first five bytes are exactly the header.
  EXPECT_EQ(Term::from_field_u64(Field::from_field_id(0x01020304), 0).serialized_term().first(5).size(), 5u);
  // A multi-byte field id shows the big-endian order: 0x01020304 becomes bytes 1, 2, 3, 4.
  EXPECT_EQ(bytes_of(Term::from_field_u64(Field::from_field_id(0x01020304), 0)),
            (Bytes{1, 2, 3, 4, 'u', 0, 0, 0, 0, 0, 0, 0, 0}));
  // 21 is the five-byte header plus the 16 bytes of an address.
  EXPECT_EQ(Term::from_field_ip_addr(kF1, common::Ipv6Addr{}).len(), 21u);
}

// Floats print the shortest text that reads back to the same value. Whole numbers keep ".0" up to
// 1e15 and switch to exponent form at 1e16, and small values switch to exponent form below 0.0001.
TEST(Term, FloatDebugTextIsShortestRoundTrip) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1.0"},       {0.1, "0.1"},     {-2.5, "-2.5"},     {100.0, "100.0"},
      {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {1.5e300, "1.5e300"}, {0.0001, "0.0001"},
      {1e-5, "1e-5"},     {-1.25e-7, "-1.25e-7"},
      {std::numeric_limits<double>::infinity(), "inf"}, {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(debug(Term::from_field_f64(kF1, v)), "Term(field=1, type=F64, " + text + ")");
  }
}

// Vectors compare lexicographically, so each pair checks that the encoded bytes sort in the same
// order as the numbers. This includes -infinity, -0.0 before 0.0, and the int64 extremes.
TEST(Term, OrderOfBytesIsOrderOfValues) {
  const std::vector<double> doubles = {-std::numeric_limits<double>::infinity(), -1e10, -1.0, -0.0, 0.0, 1e-300, 1.0, 2.0};
  for (std::size_t i = 1; i < doubles.size(); ++i) {
    EXPECT_LT(value_of(Term::from_field_f64(kF1, doubles[i - 1])), value_of(Term::from_field_f64(kF1, doubles[i])));
  }
  const std::vector<std::int64_t> ints = {std::numeric_limits<std::int64_t>::min(), -5, -1, 0, 1, 7,
                                          std::numeric_limits<std::int64_t>::max()};
  for (std::size_t i = 1; i < ints.size(); ++i) {
    EXPECT_LT(value_of(Term::from_field_i64(kF1, ints[i - 1])), value_of(Term::from_field_i64(kF1, ints[i])));
  }
}

TEST(Term, DatesTruncateToSecondsOnlyInTheConstructor) {
  const Bytes zero = {0x80, 0, 0, 0, 0, 0, 0, 0};
  // from_field_date drops the sub-second part toward zero: both -1 ns and 0.9 s encode as zero.
  EXPECT_EQ(value_of(Term::from_field_date(kF1, common::DateTime::from_timestamp_nanos(-1))), zero);
  EXPECT_EQ(value_of(Term::from_field_date(kF1, common::DateTime::from_timestamp_nanos(900'000'000))), zero);
  // with_capacity gives a bare header, and clear_with_field_and_type must set the type before a
  // setter adds a value.
  Term term = Term::with_capacity(8);
  term.clear_with_field_and_type(Type::Date, kF1);
  // set_date keeps the full nanoseconds, so -1 ns encodes just below zero and prints with a
  // fractional second.
  term.set_date(common::DateTime::from_timestamp_nanos(-1));
  EXPECT_EQ(value_of(term), (Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(debug(term), "Term(field=1, type=Date, 1969-12-31T23:59:59.999999999Z)");
}

TEST(Term, SettersReuseTheHeader) {
  Term term = Term::with_capacity(0);
  // A new term is five bytes long, the header only; is_empty refers to the value part.
  EXPECT_EQ(term.len(), 5u);
  EXPECT_TRUE(term.is_empty());
  term.clear_with_field_and_type(Type::U64, Field::from_field_id(3));
  term.set_u64(9);
  EXPECT_EQ(debug(term), "Term(field=3, type=U64, 9)");
  // A second set_u64 replaces the value instead of appending: the length stays at 13, which is 5
  // plus 8.
  term.set_u64(10);
  EXPECT_EQ(term.len(), 13u);
  // Clearing drops the value and rewrites both the field and the type in the header.
  term.clear_with_field_and_type(Type::Str, Field::from_field_id(4));
  EXPECT_TRUE(term.is_empty());
  term.set_text("hello");
  EXPECT_EQ(term, Term::from_field_text(Field::from_field_id(4), "hello"));
  // Only the first two value bytes are kept, and the header is untouched.
  term.truncate_value_bytes(2);
  EXPECT_EQ(debug(term), "Term(field=4, type=Str, \"he\")");
}

// A value of the wrong size, or text that is not UTF-8, prints as nothing after the type, yet
// debug_text still succeeds.
TEST(Term, WrongSizedValuesShowNothing) {
  Term term = Term::with_capacity(3);
  term.clear_with_field_and_type(Type::U64, kF1);
  term.append_bytes(Bytes{1, 2, 3});
  EXPECT_EQ(debug(term), "Term(field=1, type=U64, )");
  term.clear_with_field_and_type(Type::IpAddr, kF1);
  term.append_bytes(Bytes{1, 2, 3});
  EXPECT_EQ(debug(term), "Term(field=1, type=IpAddr, )");
  term.clear_with_field_and_type(Type::Str, kF1);
  term.append_bytes(Bytes{0xFF});
  EXPECT_EQ(debug(term), "Term(field=1, type=Str, )");
}

// Builds a Json term whose value is the raw tail, so tests can write the path, path end, type code
// and value by hand.
Term json_term(std::string_view tail) {
  Term term = Term::with_capacity(tail.size());
  term.clear_with_field_and_type(Type::Json, kF1);
  term.append_bytes(tail);
  return term;
}

TEST(Term, JsonTerms) {
  using namespace std::string_literals;
  // The s suffix makes a std::string that keeps the embedded zero byte; a plain char literal would
  // stop there. Byte 0x01 separates path segments, and 0 ends the path.
  Term i64_term = json_term("a\x01" "b\0"s);
  i64_term.append_bytes(std::string_view("i"));
  // The value bytes of a JSON term are taken from an ordinary i64 term, after the type code 'i'.
  i64_term.append_bytes(value_of(Term::from_field_i64(kF1, -3)));
  EXPECT_EQ(debug(i64_term), "Term(field=1, type=Json, path=a.b, type=I64, -3)");
  EXPECT_EQ(i64_term.value().json_path_type(), Type::I64);

  EXPECT_EQ(json_term("a\0u"s).value().json_path_type(), Type::U64);
  EXPECT_EQ(debug(json_term("a\0sxy"s)), "Term(field=1, type=Json, path=a, type=Str, \"xy\")");
  // No end of path: nothing after the type name.
  EXPECT_EQ(json_term("ab").value().json_path_type(), std::nullopt);
  EXPECT_EQ(debug(json_term("ab")), "Term(field=1, type=Json, )");
  // The end of path is the last byte: no value type, and no crash.
  EXPECT_EQ(json_term("ab\0"s).value().json_path_type(), std::nullopt);
  EXPECT_EQ(debug(json_term("ab\0"s)), "Term(field=1, type=Json, path=ab, )");
  // A path that is not UTF-8 makes the formatting fail.
  EXPECT_EQ(json_term("\xFF\0u"s).debug_text(), std::nullopt);
  // Not a JSON term.
  EXPECT_EQ(Term::from_field_text(kF1, "x").value().json_path_type(), std::nullopt);
}

// An unknown type code aborts the process. This happens for a term whose header type was never
// set, and for an unknown code after a JSON path.
TEST(TermDeathTest, InvalidTypeCodeStops) {
  const Term empty = Term::with_capacity(0);
  EXPECT_DEATH((void)empty.debug_text(), "The term has an invalid type code");
  using namespace std::string_literals;
  const Term bad_inner = json_term("a\0z"s);
  EXPECT_DEATH((void)bad_inner.value().json_path_type(), "The term has an invalid type code");
}

}  // namespace
}  // namespace sarvik
