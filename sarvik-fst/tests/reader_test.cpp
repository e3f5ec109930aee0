// Opening checks and exact lookup.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sarvik/fst/map.hpp"
#include "test_util.hpp"

namespace sarvik::fst {
namespace {

using testing::build;
using testing::Bytes;
using testing::fst_bytes;

constexpr std::string_view kFormatText =
    "Error opening FST: An unknown error occurred. This usually means you're trying\n"
    "to read data that isn't actually an encoded FST.";

TEST(Open, SizeAndRootChecks) {
  // 31 bytes: too short for header and footer.
  auto short_bytes = Map::from_bytes(Bytes(31, 0));
  ASSERT_FALSE(short_bytes.has_value());
  EXPECT_EQ(short_bytes.error().kind(), FstErrorKind::Format);
  EXPECT_EQ(short_bytes.error().to_string(), kFormatText);
  EXPECT_EQ(short_bytes.error().debug_string(), "Fst(" + std::string(kFormatText) + ")");

  // 32 bytes with root 0: only the empty key, value 0.
  auto only_empty = Map::from_bytes(fst_bytes({}, 1, 0));
  ASSERT_TRUE(only_empty.has_value());
  EXPECT_EQ(only_empty->get(""), 0u);
  EXPECT_FALSE(only_empty->get("a").has_value());

  // Root 0 with node bytes present.
  EXPECT_EQ(Map::from_bytes(fst_bytes({0x00}, 1, 0)).error().kind(), FstErrorKind::Format);
  // Root inside the header, in the footer, past the end, or on bytes that are not a node.
  EXPECT_EQ(Map::from_bytes(fst_bytes({0x00, 0x10, 0x85}, 1, 15)).error().kind(), FstErrorKind::Format);
  EXPECT_EQ(Map::from_bytes(fst_bytes({0x00, 0x10, 0x85}, 1, 19)).error().kind(), FstErrorKind::Format);
  EXPECT_EQ(Map::from_bytes(fst_bytes({0x00, 0x10, 0x85}, 1, ~0ULL)).error().kind(), FstErrorKind::Format);
  EXPECT_EQ(Map::from_bytes(fst_bytes({0x00, 0x10, 0x85}, 1, 16)).error().kind(), FstErrorKind::Format);
  EXPECT_EQ(Map::from_bytes(fst_bytes({}, 0, 16)).error().kind(), FstErrorKind::Format);
  // The same bytes with the right root open.
  EXPECT_TRUE(Map::from_bytes(fst_bytes({0x00, 0x10, 0x85}, 1, 18)).has_value());
}

TEST(Open, VersionChecks) {
  Bytes v0 = build({{"a", 1}});
  v0[0] = 0;
  auto e0 = Map::from_bytes(v0);
  ASSERT_FALSE(e0.has_value());
  EXPECT_EQ(e0.error().kind(), FstErrorKind::Version);
  EXPECT_EQ(e0.error().found_version(), 0u);

  Bytes v3 = build({{"a", 1}});
  v3[0] = 3;
  auto e3 = Map::from_bytes(v3);
  ASSERT_FALSE(e3.has_value());
  EXPECT_EQ(e3.error().expected_version(), 2u);
  EXPECT_EQ(e3.error().found_version(), 3u);
  const std::string text = e3.error().to_string();
  EXPECT_TRUE(text.starts_with("Error opening FST: expected API version 2, got API version 3.")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "four lines";

  Bytes v1 = build({{"a", 1}});
  v1[0] = 1;
  auto m1 = Map::from_bytes(v1);
  ASSERT_TRUE(m1.has_value());
  EXPECT_EQ(m1->as_fst().meta().version, 1u);
  EXPECT_EQ(m1->get("a"), 1u);
}

TEST(Open, VersionOneNodesHaveNoTransitionIndex) {
  // 40 single-byte keys; rewrite the root by hand without the index and mark the FST version 1.
  Bytes nodes(40, 0x00);
  for (int i = 39; i >= 0; --i) nodes.push_back(static_cast<std::uint8_t>('A' + i));
  nodes.push_back(0x10);
  nodes.push_back(40);
  Bytes bytes = fst_bytes(nodes, 40, 16 + nodes.size() - 1);
  bytes[0] = 1;
  auto map = Map::from_bytes(bytes);
  ASSERT_TRUE(map.has_value());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(map->get(std::string(1, static_cast<char>('A' + i))), 0u);
  EXPECT_FALSE(map->get("@").has_value());
  // Read as version 2 the same bytes claim an index that is not there.
  bytes[0] = 2;
  EXPECT_EQ(Map::from_bytes(bytes).error().kind(), FstErrorKind::Format);
}

TEST(Lookup, WorkedExamplesAndPrefixes) {
  const Map two = testing::open_map({{"a", 3}, {"b", 5}});
  EXPECT_EQ(two.get("a"), 3u);
  EXPECT_EQ(two.get("b"), 5u);
  EXPECT_FALSE(two.get("").has_value());
  EXPECT_FALSE(two.get("c").has_value());
  EXPECT_EQ(two.len(), 2u);

  EXPECT_EQ(testing::open_map({{"", 5}}).get(""), 5u);

  const Map nested = testing::open_map({{"abc", 1}, {"abcdef", 2}, {"abd", 3}});
  EXPECT_FALSE(nested.get("ab").has_value());    // proper prefix ending on a non-final node
  EXPECT_FALSE(nested.get("abcd").has_value());
  EXPECT_FALSE(nested.get("abcdefg").has_value());
  EXPECT_EQ(nested.get("abcdef"), 2u);
  EXPECT_EQ(nested.get("abd"), 3u);
}

TEST(Lookup, OpenOwnedBytesInsideALargerBuffer) {
  Bytes file = {0xAA, 0xBB};
  const Bytes fst = build({{"k", 7}});
  file.insert(file.end(), fst.begin(), fst.end());
  file.push_back(0xCC);
  const common::OwnedBytes all(file);
  auto map = Map::open(all.slice({2, 2 + fst.size()}));
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->get("k"), 7u);
}

TEST(Errors, FormatBytes) {
  const Bytes ff00 = {0xFF, 0x00};
  EXPECT_EQ(format_bytes(ff00), "[255, 0]");
  EXPECT_EQ(format_bytes(testing::as_span("h\xC3\xA9llo")), "h\xC3\xA9llo");
  EXPECT_EQ(format_bytes(testing::as_span("\xC0\x80")), "[192, 128]");      // overlong
  EXPECT_EQ(format_bytes(testing::as_span("\xED\xA0\x80")), "[237, 160, 128]");  // surrogate
  EXPECT_EQ(format_bytes({}), "");
}

}  // namespace
}  // namespace sarvik::fst
