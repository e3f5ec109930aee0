/*
 * Checks SegmentId's text forms, random generation, parsing and hashing. known_id builds a fixed
 * id from sixteen bytes, and TextForms shows the hex text that the other tests use for it. The
 * parsing tests check that each accepted spelling gives back that id. The refusal tests pin the
 * exact error texts, including the byte offset of the first bad character.
 */
#include "sarvik/index/segment_id.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sarvik {
namespace {

SegmentId known_id() {
  return SegmentId::from_bytes({0x6f, 0x1c, 0x2d, 0x3e, 0x4a, 0x5b, 0x4c, 0x6d, 0x8e, 0x7f, 0x0a, 0x1b, 0x2c, 0x3d,
                                0x4e, 0x5f});
}

TEST(SegmentId, TextForms) {
  const SegmentId id = known_id();
  EXPECT_EQ(id.uuid_string(), "6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5f");
  EXPECT_EQ(id.hyphenated_string(), "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f");
  EXPECT_EQ(id.short_uuid_string(), "6f1c2d3e");
  // to_string and debug_string both show only the first eight hex digits inside Seg("...").
  EXPECT_EQ(id.to_string(), "Seg(\"6f1c2d3e\")");
  EXPECT_EQ(id.debug_string(), "Seg(\"6f1c2d3e\")");
  const SegmentId other = *SegmentId::from_uuid_string("0a1b2c3d000000000000000000000000");
  EXPECT_EQ(other.debug_string(), "Seg(\"0a1b2c3d\")");
  const std::vector<SegmentId> ids{id, other};
  // segment_ids_debug keeps the vector's order and prints "[]" for an empty list.
  EXPECT_EQ(segment_ids_debug(ids), "[Seg(\"6f1c2d3e\"), Seg(\"0a1b2c3d\")]");
  EXPECT_EQ(segment_ids_debug({}), "[]");
}

TEST(SegmentId, RandomIdsAreVersion4AndDistinct) {
  std::set<SegmentId> seen;
  for (int i = 0; i < 1000; ++i) {
    const SegmentId id = SegmentId::generate_random();
    // RFC 4122 version 4: the high nibble of byte 6 is 4, and the top two bits of byte 8 are 10,
    // the standard variant.
    EXPECT_EQ(id.uuid_bytes()[6] >> 4, 4);
    EXPECT_EQ(id.uuid_bytes()[8] & 0xC0, 0x80);
    // Index 14 of the hyphenated form comes after 8 digits, a hyphen, 4 digits and a hyphen, so it
    // is the version digit.
    EXPECT_EQ(id.hyphenated_string()[14], '4');
    seen.insert(id);
  }
  // A set of 1000 shows no collisions. Inserting into std::set also needs SegmentId to be ordered.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(SegmentId, ReadsEveryUsualForm) {
  // Plain hex, hyphenated, braced and urn:uuid: forms are all accepted, with hex digits in either
  // case.
  for (const std::string text : {
           "6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5f",
           "6F1C2D3E4A5B4C6D8E7F0A1B2C3D4E5F",
           "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f",
           "6F1c2D3e-4A5b-4C6d-8E7f-0A1b2C3d4E5f",
           "{6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f}",
           "urn:uuid:6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f",
       }) {
    auto id = SegmentId::from_uuid_string(text);
    ASSERT_TRUE(id.has_value()) << text << ": " << id.error();
    EXPECT_EQ(*id, known_id()) << text;
  }
  const SegmentId random = SegmentId::generate_random();
  // Both output forms parse back to the same id.
  EXPECT_EQ(SegmentId::from_uuid_string(random.hyphenated_string()), random);
  EXPECT_EQ(SegmentId::from_uuid_string(random.uuid_string()), random);
}

TEST(SegmentId, RefusesEverythingElse) {
  const std::string length_error =
      "invalid UUID length: expected 32 hex digits, or 36 characters hyphenated, braced or after `urn:uuid:`, found ";
  struct Case {
    std::string text;
    std::string message;
  };
  // Length is checked first, and a wrong length reports the byte count. Otherwise the first bad
  // character and its offset are reported. "{...)" has the braced length of 38, so it reaches the
  // character check at byte 37. The 38 bytes opening with "(" and the upper-case URN prefix match
  // no accepted form. A lower-case urn prefix with 32 plain hex digits expects a hyphen at 9 + 8 =
  // 17. The two-byte character at 30 is reported whole.
  const std::vector<Case> cases = {
      {"", length_error + "0 bytes"},
      {"6f1c2d3e", length_error + "8 bytes"},
      {"6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5f0", length_error + "33 bytes"},
      {"6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5g", "invalid character in UUID: found `g` at byte 31"},
      {"6f1c2d3e-4a5b-4c6d-8e7f0-a1b2c3d4e5f", "invalid character in UUID: found `0` at byte 23"},
      {"6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5-", "invalid character in UUID: found `-` at byte 35"},
      {"6f1c2d3e+4a5b-4c6d-8e7f-0a1b2c3d4e5f", "invalid character in UUID: found `+` at byte 8"},
      {"{6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f)", "invalid character in UUID: found `)` at byte 37"},
      {"(6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f)", length_error + "38 bytes"},
      {"URN:UUID:6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f", length_error + "45 bytes"},
      {"urn:uuid:6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5f0000", "invalid character in UUID: found `4` at byte 17"},
      {"6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e\xc3\xa9", "invalid character in UUID: found `\xc3\xa9` at byte 30"},
  };
  for (const auto& c : cases) {
    auto id = SegmentId::from_uuid_string(c.text);
    ASSERT_FALSE(id.has_value()) << c.text;
    EXPECT_EQ(id.error(), c.message) << c.text;
  }
}

TEST(SegmentId, HashIsConsistentWithEquality) {
  const SegmentIdHash hash;
  const SegmentId a = known_id();
  // Equal ids hash equally even when parsed from a different spelling.
  EXPECT_EQ(hash(a), hash(*SegmentId::from_uuid_string(a.hyphenated_string())));
  EXPECT_NE(hash(a), hash(SegmentId::generate_random()));
}

}  // namespace
}  // namespace sarvik
