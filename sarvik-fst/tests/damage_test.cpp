// Damaged transducer bytes: opening reports the format error or opens, and
// lookups and streams over what opened stay inside the bytes (run under
// AddressSanitizer) and end.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sarvik/fst/map.hpp"
#include "test_util.hpp"

namespace sarvik::fst {
namespace {

using testing::Bytes;
using testing::fst_bytes;
using testing::Pairs;

// Reads everything a damaged map offers, with a cap on stream items since
// damaged bytes may describe far more keys than were written.
void exercise(const Map& map, const Pairs& probes) {
  constexpr std::size_t kMaxItems = 4000;
  for (const auto& [k, v] : probes) (void)map.get(k);
  auto stream = map.stream();
  for (std::size_t i = 0; i < kMaxItems && stream.next(); ++i) {
  }
  auto ranged = map.range().ge("k").lt("t").into_stream();
  for (std::size_t i = 0; i < kMaxItems && ranged.next(); ++i) {
  }
}

Pairs sample_pairs() {
  Pairs pairs;
  // A wide root (every byte 0x20..0x7e: transition index), shared suffixes,
  // outputs of several sizes and stored (uncommon) input bytes.
  for (int c = 0x20; c < 0x7f; ++c) pairs.emplace_back(std::string(1, static_cast<char>(c)), c);
  std::sort(pairs.begin(), pairs.end());
  Pairs more;
  const char* stems[] = {"kilo", "kind", "king", "lamp", "lamps", "moon\x01", "night", "nights", "quiz", "ray\xff"};
  Output v = 1000;
  for (const char* s : stems) {
    for (const char* suffix : {"", "ed", "er", "ing"}) more.emplace_back(std::string(s) + suffix, v *= 3);
  }
  pairs.insert(pairs.end(), more.begin(), more.end());
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.first == b.first; }),
              pairs.end());
  return pairs;
}

TEST(Damage, MutatedBytesNeverReadOutside) {
  const Pairs pairs = sample_pairs();
  const Bytes valid = testing::build(pairs);
  std::mt19937_64 rng(7);
  int opened = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes = valid;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) {
      const std::size_t at = rng() % bytes.size();
      bytes[at] = rng() % 3 == 0 ? static_cast<std::uint8_t>(bytes[at] ^ (1u << (rng() % 8)))
                                 : static_cast<std::uint8_t>(rng());
    }
    auto map = Map::from_bytes(std::move(bytes));
    if (!map) {
      EXPECT_TRUE(map.error().kind() == FstErrorKind::Format || map.error().kind() == FstErrorKind::Version);
      continue;
    }
    ++opened;
    exercise(*map, pairs);
  }
  EXPECT_GT(opened, 100);
}

TEST(Damage, CutNodeAreasWithForgedFooters) {
  // Keep a prefix of the node area and forge a footer whose root points at
  // every position of what is left.
  const Pairs pairs = sample_pairs();
  const Bytes valid = testing::build(pairs);
  const Bytes nodes(valid.begin() + 16, valid.end() - 16);
  for (std::size_t keep = 0; keep <= nodes.size(); keep += 41) {
    const Bytes part(nodes.begin(), nodes.begin() + keep);
    for (std::uint64_t root = 16; root < 16 + keep; root += 2) {
      auto map = Map::from_bytes(fst_bytes(part, pairs.size(), root));
      if (map) exercise(*map, pairs);
    }
  }
}

TEST(Damage, HandMadeNodesAreRejected) {
  struct Case {
    const char* name;
    Bytes nodes;
    bool opens;  // the root decodes; the damage lies in its transition
  };
  const std::vector<Case> cases = {
      {"pack size 9 in a one-transition node", {0x00, 0x19, 0x85}, false},
      {"transition size 9", {0x00, 0x90, 0x85}, false},
      {"count byte 5 (counts below 64 live in the state)", {0x00, 0x05, 0x00}, false},
      {"delta into the header", {0x00, 0x00, 0x00, 0x00, 0x11, 0x10, 0x85}, true},
      {"arrays below the node area", {0x10, 0x03}, false},
      {"one-transition output and delta below the node area", {0x22, 0x85}, false},
      {"stored input byte in the header", {0x80}, false},
      {"chain to a node below the node area", {0xC5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t root = 16 + c.nodes.size() - 1;
    auto map = Map::from_bytes(fst_bytes(c.nodes, 1, root));
    ASSERT_EQ(map.has_value(), c.opens);
    if (map) {
      // Damage in a transition: lookups say absent and streams end.
      EXPECT_FALSE(map->get("a").has_value());
      EXPECT_EQ(testing::collect(map->stream()), Pairs{});
    } else {
      EXPECT_EQ(map.error().kind(), FstErrorKind::Format);
    }
  }
}

}  // namespace
}  // namespace sarvik::fst
