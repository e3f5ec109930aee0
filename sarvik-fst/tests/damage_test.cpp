// Damaged transducer bytes: opening reports the format error or opens, and
// lookups and streams over what opened stay inside the bytes (run under
// AddressSanitizer) and end.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sarvik/fst/map.hpp"
#include "sarvik/fst/stream_union.hpp"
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
      // A non-final node without transitions is only ever the root of a
      // transducer with no keys, alone between header and footer.
      {"non-final node without transitions under another node", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
      {"chain to a non-final node without transitions", {0x00, 0x00, 0x00, 0xC5}, true},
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

// A chain of `depth` nodes, each with transitions "a" and "b" that both lead
// to the node below: 2^depth paths over a few bytes per node. The bottom is the
// empty final node (every path is a key) or, with `dead_end`, a non-final node
// without transitions (no path is a key).
Bytes shared_chain(std::size_t depth, bool dead_end) {
  Bytes nodes;
  std::uint64_t below = 0;  // address of the node below; 0 = the empty final node
  if (dead_end) {
    nodes = {0x00, 0x00, 0x00};  // pack sizes 0, count 0, state 0
    below = 16 + nodes.size() - 1;
  }
  for (std::size_t i = 0; i < depth; ++i) {
    const std::uint64_t start = 16 + nodes.size();
    const auto delta = static_cast<std::uint8_t>(below == 0 ? 0 : start - below);
    // deltas of "b" and "a", inputs "b" and "a", pack sizes (1-byte deltas), 2 transitions
    nodes.insert(nodes.end(), {delta, delta, 'b', 'a', 0x10, 0x02});
    below = 16 + nodes.size() - 1;
  }
  return nodes;
}

// Matches every key (or none) and counts the bytes a stream feeds it. Once
// a budget is spent every state is dead, so a walk the guards fail to stop
// still ends quickly and the test fails instead of hanging.
struct CountingAutomaton {
  static constexpr std::uint64_t kBudget = 1 << 16;
  using State = int;
  bool matches = true;
  mutable std::uint64_t steps = 0;

  State start() const { return 0; }
  bool is_match(State) const { return matches; }
  bool can_match(State) const { return steps < kBudget; }
  State accept(State s, std::uint8_t) const {
    ++steps;
    return s + 1;
  }
};

TEST(Damage, SharedNodesNeverBlowUpAStream) {
  constexpr std::size_t kDepth = 40;  // 2^40 paths: any walk over them all would hang
  const std::string all_a(kDepth, 'a');

  {
    SCOPED_TRACE("paths end at a non-final node without transitions");
    auto map = Map::from_bytes(fst_bytes(shared_chain(kDepth, true), 1, 16 + 2 + 6 * kDepth));
    ASSERT_TRUE(map.has_value());
    EXPECT_FALSE(map->get(all_a).has_value());
    const CountingAutomaton counter;
    EXPECT_EQ(testing::collect(map->search(counter).into_stream()), Pairs{});
    EXPECT_LE(counter.steps, kDepth) << "the walk ends at the first dead end";
  }

  // Every path is a key, but the footer counts only three.
  const Bytes nodes = shared_chain(kDepth, false);
  auto map = Map::from_bytes(fst_bytes(nodes, 3, 16 + 6 * kDepth - 1));
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->get(all_a), 0u);
  {
    SCOPED_TRACE("a stream yields no more than the footer's key count");
    const CountingAutomaton counter;
    auto stream = map->search(counter).into_stream();
    EXPECT_EQ(testing::collect(stream),
              (Pairs{{all_a, 0}, {all_a.substr(1) + "b", 0}, {all_a.substr(2) + "ba", 0}}));
    EXPECT_FALSE(stream.next().has_value());
    EXPECT_LE(counter.steps, 2 * kDepth);
  }
  {
    SCOPED_TRACE("nor walks past more keys when none of them match");
    const CountingAutomaton counter{.matches = false};
    EXPECT_EQ(testing::collect(map->search(counter).into_stream()), Pairs{});
    EXPECT_LE(counter.steps, 2 * kDepth);
  }
  {
    SCOPED_TRACE("range streams and unions are bounded alike");
    EXPECT_EQ(testing::collect(map->range().gt(all_a).into_stream()).size(), 3u);
    OpBuilder op;
    op.push(map->stream()).push(map->stream());
    StreamUnion u(std::move(op));
    std::size_t items = 0;
    while (items < CountingAutomaton::kBudget && u.next()) ++items;
    EXPECT_EQ(items, 3u);
  }
}

}  // namespace
}  // namespace sarvik::fst
