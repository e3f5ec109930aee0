// Range streams with every bound kind, automaton streams, and unions.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sarvik/fst/map.hpp"
#include "sarvik/fst/stream_union.hpp"
#include "test_util.hpp"

namespace sarvik::fst {
namespace {

using testing::collect;
using testing::open_map;
using testing::Pairs;

// Keeps only the keys, in stream order.
std::vector<std::string> keys_of(const Pairs& pairs) {
  std::vector<std::string> out;
  for (const auto& [k, v] : pairs) out.push_back(k);
  return out;
}

TEST(RangeStream, EveryBoundKind) {
  // "b" is a proper prefix of "ba", so the bounds below fall on, between and past keys that share
  // a prefix.
  const Map map = open_map({{"a", 1}, {"b", 2}, {"ba", 3}, {"c", 4}});
  using Keys = std::vector<std::string>;
  struct Case {
    const char* name;
    std::optional<std::pair<bool, std::string>> min;  // (inclusive, key)
    std::optional<std::pair<bool, std::string>> max;
    Keys want;
  };
  const std::vector<Case> cases = {
      {"unbounded", std::nullopt, std::nullopt, {"a", "b", "ba", "c"}},
      {"ge b", std::pair{true, "b"}, std::nullopt, {"b", "ba", "c"}},
      {"gt b", std::pair{false, "b"}, std::nullopt, {"ba", "c"}},
      {"ge bb (absent)", std::pair{true, "bb"}, std::nullopt, {"c"}},
      {"gt bb (absent)", std::pair{false, "bb"}, std::nullopt, {"c"}},
      {"ge 0 (before all)", std::pair{true, "0"}, std::nullopt, {"a", "b", "ba", "c"}},
      {"ge bab (past a leaf)", std::pair{true, "bab"}, std::nullopt, {"c"}},
      {"le b", std::nullopt, std::pair{true, "b"}, {"a", "b"}},
      {"lt b", std::nullopt, std::pair{false, "b"}, {"a"}},
      {"le bb (absent)", std::nullopt, std::pair{true, "bb"}, {"a", "b", "ba"}},
      {"gt c", std::pair{false, "c"}, std::nullopt, {}},
      {"ge d", std::pair{true, "d"}, std::nullopt, {}},
      {"ge b le ba", std::pair{true, "b"}, std::pair{true, "ba"}, {"b", "ba"}},
      {"gt a lt c", std::pair{false, "a"}, std::pair{false, "c"}, {"b", "ba"}},
      {"ge c le a (crossed)", std::pair{true, "c"}, std::pair{true, "a"}, {}},
      {"ge b lt b", std::pair{true, "b"}, std::pair{false, "b"}, {}},
      {"lt a", std::nullopt, std::pair{false, "a"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto builder = map.range();
    // The flag picks an inclusive (ge/le) or exclusive (gt/lt) bound.
    if (c.min) c.min->first ? builder.ge(c.min->second) : builder.gt(c.min->second);
    if (c.max) c.max->first ? builder.le(c.max->second) : builder.lt(c.max->second);
    const Pairs got = collect(builder.into_stream());
    EXPECT_EQ(keys_of(got), c.want);
  }
  EXPECT_EQ(collect(map.stream()), (Pairs{{"a", 1}, {"b", 2}, {"ba", 3}, {"c", 4}}));
}

TEST(RangeStream, EmptyKey) {
  // The empty key sorts before every other key, so it comes first and only le("") or ge("") can
  // reach it.
  const Map map = open_map({{"", 9}, {"a", 1}});
  EXPECT_EQ(collect(map.stream()), (Pairs{{"", 9}, {"a", 1}}));
  EXPECT_EQ(collect(map.range().ge("").into_stream()), (Pairs{{"", 9}, {"a", 1}}));
  EXPECT_EQ(collect(map.range().gt("").into_stream()), (Pairs{{"a", 1}}));
  EXPECT_EQ(collect(map.range().le("").into_stream()), (Pairs{{"", 9}}));
  EXPECT_EQ(collect(map.range().lt("").into_stream()), Pairs{});
  EXPECT_EQ(collect(open_map({{"", 0}}).stream()), (Pairs{{"", 0}}));
  EXPECT_EQ(collect(open_map({}).stream()), Pairs{});
}

TEST(RangeStream, ExhaustedStaysExhaustedAndLongKeys) {
  // Both keys are longer than 255 bytes and share a 200-byte prefix.
  const std::string long_a(300, 'a');
  const std::string long_b = std::string(200, 'a') + "b";
  const Map map = open_map({{long_a, 1}, {long_b, 2}});
  auto stream = map.stream();
  auto first = stream.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(testing::as_string(first->first), long_a);
  auto second = stream.next();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(testing::as_string(second->first), long_b);
  // Calling next twice after the end checks that an exhausted stream keeps returning nothing.
  EXPECT_FALSE(stream.next().has_value());
  EXPECT_FALSE(stream.next().has_value());
  EXPECT_EQ(keys_of(collect(map.range().gt(long_a).into_stream())), std::vector<std::string>{long_b});
}

// Accepts keys that start with one given byte: after any other first byte the
// state is dead (0), so nothing below it is visited.
struct FirstByteAutomaton {
  using State = int;  // 1 start, 2 matched first byte, 0 dead
  std::uint8_t first;
  // mutable because accept is const; any nonzero count means a byte was read below a state whose
  // can_match was false.
  mutable int dead_steps = 0;  // transitions taken out of a dead state

  State start() const { return 1; }
  bool is_match(State s) const { return s == 2; }
  bool can_match(State s) const { return s != 0; }
  // Only the first byte decides: from state 1 it leads to 2 or 0, and both then keep their value;
  // e.g. "band" goes 1 to 2 and stays 2.
  State accept(State s, std::uint8_t b) const {
    if (s == 0) ++dead_steps;
    if (s == 1) return b == first ? 2 : 0;
    return s;
  }
};

// Accepts keys of even length; knows no dead state.
struct EvenLengthAutomaton {
  using State = bool;  // even so far
  State start() const { return true; }
  bool is_match(State s) const { return s; }
  // Each byte flips the parity; e.g. "ab" goes true, false, true.
  State accept(State s, std::uint8_t) const { return !s; }
};

TEST(AutomatonStream, DeadStatePrunesTheSubtree) {
  const Map map = open_map({{"", 1}, {"apple", 2}, {"apply", 3}, {"banana", 4}, {"band", 5}, {"cat", 6}});
  const FirstByteAutomaton only_b{'b'};
  // The only_b search keeps "banana" and "band"; the empty key stays out because start state 1 is
  // no match.
  EXPECT_EQ(collect(map.search(only_b).into_stream()), (Pairs{{"banana", 4}, {"band", 5}}));
  EXPECT_EQ(only_b.dead_steps, 0) << "no byte below a dead state is visited";

  // Range bounds are applied on top of the automaton's filter.
  EXPECT_EQ(collect(map.search(only_b).ge("band").into_stream()), (Pairs{{"band", 5}}));
  EXPECT_EQ(collect(map.search(only_b).lt("band").into_stream()), (Pairs{{"banana", 4}}));

  // The start state is no match: the empty key stays out although stored.
  const FirstByteAutomaton only_z{'z'};
  EXPECT_EQ(collect(map.search(only_z).into_stream()), Pairs{});

  const EvenLengthAutomaton even;
  // "" (0 bytes), "banana" (6) and "band" (4) have even length; "apple", "apply" (5) and "cat" (3)
  // do not.
  EXPECT_EQ(collect(map.search(even).into_stream()), (Pairs{{"", 1}, {"banana", 4}, {"band", 5}}));
}

TEST(AutomatonStream, StreamOutputBehindTheInterface) {
  const Map map = open_map({{"ab", 1}, {"b", 2}});
  const EvenLengthAutomaton even;
  // The typed stream is wrapped so that it can be read through the FstStreamer interface alone.
  StreamOutput<EvenLengthAutomaton> out(map.search(even).into_stream());
  FstStreamer& streamer = out;
  auto item = streamer.next();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(testing::as_string(item->first), "ab");
  EXPECT_FALSE(streamer.next().has_value());
}

using UnionItems = std::vector<std::pair<std::string, std::vector<IndexedValue>>>;

// Each item's values are copied into a vector at once so they can be compared after the loop; the
// final check confirms the union stays exhausted.
UnionItems collect_union(StreamUnion u) {
  UnionItems out;
  while (auto item = u.next()) {
    out.emplace_back(testing::as_string(item->first),
                     std::vector<IndexedValue>(item->second.begin(), item->second.end()));
  }
  EXPECT_FALSE(u.next().has_value());
  return out;
}

TEST(Union, OverlappingKeys) {
  const Map m0 = open_map({{"a", 1}, {"c", 3}});
  const Map m1 = open_map({{"b", 2}, {"c", 4}});
  OpBuilder op;
  op.push(m0.stream()).push(m1.stream());
  // Each IndexedValue holds (stream index, output), and the index follows push order: m0 is 0 and
  // m1 is 1.
  EXPECT_EQ(collect_union(StreamUnion(StreamHeap(std::move(op)))),
            (UnionItems{{"a", {{0, 1}}}, {"b", {{1, 2}}}, {"c", {{0, 3}, {1, 4}}}}));

  // Pairs of one key come in ascending order of output, whatever the stream order.
  const Map m2 = open_map({{"c", 0}, {"d", 5}});
  OpBuilder three;
  // The third stream gets index 2, and its value 0 for "c" comes first because it is the smallest
  // output.
  three.push(m0.stream()).push(m1.stream()).push(m2.range().ge("c").into_stream());
  EXPECT_EQ(collect_union(StreamUnion(std::move(three))),
            (UnionItems{{"a", {{0, 1}}}, {"b", {{1, 2}}}, {"c", {{2, 0}, {0, 3}, {1, 4}}}, {"d", {{2, 5}}}}));
}

TEST(Union, NoStreamsOrOnlyEmptyStreams) {
  // A union of no streams yields nothing at all.
  EXPECT_EQ(collect_union(StreamUnion(OpBuilder())), UnionItems{});
  const Map empty = open_map({});
  OpBuilder op;
  op.push(empty.stream()).push(empty.stream());
  EXPECT_EQ(collect_union(StreamUnion(std::move(op))), UnionItems{});
}

}  // namespace
}  // namespace sarvik::fst
