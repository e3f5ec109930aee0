// Exact bytes of hand-worked transducers, and the builder's errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sarvik/fst/builder.hpp"
#include "sarvik/fst/map.hpp"
#include "test_util.hpp"

namespace sarvik::fst {
namespace {

using testing::as_span;
using testing::build;
using testing::Bytes;
using testing::fst_bytes;
using testing::Pairs;

struct Worked {
  const char* name;
  Pairs pairs;
  Bytes nodes;
  std::uint64_t count;
  std::uint64_t root;
};

TEST(BuilderFormat, WorkedExamplesByteForByte) {
  const std::vector<Worked> cases = {
      {"no keys", {}, {0x00, 0x00, 0x00}, 0, 18},
      {"empty key 0", {{"", 0}}, {}, 1, 0},
      {"empty key 5", {{"", 5}}, {0x05, 0x01, 0x00, 0x40}, 1, 19},
      {"one key", {{"a", 0}}, {0x00, 0x10, 0x85}, 1, 18},
      {"chain to the node just written", {{"ab", 0}}, {0x00, 0x10, 0x9a, 0xc5}, 1, 19},
      {"two keys with outputs", {{"a", 3}, {"b", 5}}, {0x05, 0x03, 0x00, 0x00, 0x62, 0x61, 0x11, 0x02}, 2, 23},
      // "!" (0x21) has no common-input code, so the input byte is stored.
      {"stored input byte", {{"!", 0}}, {0x00, 0x10, 0x21, 0x80}, 1, 19},
      // Shared prefix "a": the node after it has "b" (output 2) and "c" (0); "a" keeps 3.
      {"shared prefix, outputs pushed down",
       {{"ab", 5}, {"ac", 3}},
       {0x00, 0x02, 0x00, 0x00, 0x63, 0x62, 0x11, 0x02, 0x03, 0x01, 0x11, 0x85},
       2,
       27},
      // A final node with one transition is an any-transition node with state 0x41.
      {"final node with one transition", {{"", 1}, {"a", 2}}, {0x01, 0x02, 0x00, 0x61, 0x11, 0x41}, 2, 21},
      // A key with a large output: 8-byte pack size.
      {"eight-byte output",
       {{"a", 0x0102030405060708ULL}},
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x18, 0x85},
       1,
       26},
  };
  for (const Worked& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes got = build(c.pairs);
    EXPECT_EQ(got, fst_bytes(c.nodes, c.count, c.root));
    auto map = Map::from_bytes(got);
    ASSERT_TRUE(map.has_value());
    for (const auto& [k, v] : c.pairs) EXPECT_EQ(map->get(k), v) << k;
  }
}

// The root of a map whose keys are the single bytes 0..n-1, all with value 0.
Bytes single_byte_keys_root(std::size_t n) {
  Pairs pairs;
  for (std::size_t i = 0; i < n; ++i) pairs.emplace_back(std::string(1, static_cast<char>(i)), 0);
  const Bytes all = build(pairs);
  return Bytes(all.begin() + 16, all.end() - 16);
}

TEST(BuilderFormat, ManyTransitionsIndexAndCountByte) {
  struct Case {
    std::size_t n;
    bool index;
    std::vector<std::uint8_t> tail;  // the bytes after the inputs and index: pack, [count], state
  };
  const std::vector<Case> cases = {
      {32, false, {0x10, 32}},
      {33, true, {0x10, 33}},
      {63, true, {0x10, 63}},
      {64, true, {0x10, 64, 0x00}},
      {255, true, {0x10, 255, 0x00}},
      {256, true, {0x10, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Bytes want(c.n, 0x00);  // deltas: every target is the empty final node
    for (std::size_t i = c.n; i-- > 0;) want.push_back(static_cast<std::uint8_t>(i));  // inputs, last transition lowest
    if (c.index) {
      Bytes index(256, 255);
      for (std::size_t i = 0; i < c.n; ++i) index[i] = static_cast<std::uint8_t>(i);
      want.insert(want.end(), index.begin(), index.end());
    }
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(single_byte_keys_root(c.n), want);

    Pairs pairs;
    for (std::size_t i = 0; i < c.n; ++i) pairs.emplace_back(std::string(1, static_cast<char>(i)), i * 1000);
    const Map map = testing::open_map(pairs);
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint8_t b = static_cast<std::uint8_t>(i);
      const auto got = map.get(std::span(&b, 1));
      if (i < c.n) {
        EXPECT_EQ(got, i * 1000);
      } else {
        EXPECT_FALSE(got.has_value());
      }
    }
  }
}

TEST(BuilderFormat, IdenticalSubtreesAreWrittenOnce) {
  const Bytes bytes = build({{"xa", 0}, {"xb", 0}, {"ya", 0}, {"yb", 0}});
  auto map = Map::from_bytes(bytes);
  ASSERT_TRUE(map.has_value());
  const Node& root = map->as_fst().root();
  ASSERT_EQ(root.len(), 2u);
  EXPECT_EQ(root.transition(0)->addr, root.transition(1)->addr);
  // One node for {a, b} (2 deltas, 2 inputs, pack, state) and the root (2 deltas, 2 inputs, pack, state).
  EXPECT_EQ(bytes.size(), 32u + 6u + 6u);
  for (const char* k : {"xa", "xb", "ya", "yb"}) EXPECT_EQ(map->get(k), 0u) << k;
}

TEST(BuilderFormat, NodesAreWrittenOnlyOnceNoLaterKeyCanChangeThem) {
  common::VecWriter writer;
  auto builder = make_map_builder(writer);
  ASSERT_TRUE(builder.has_value());
  EXPECT_EQ(builder->bytes_written(), 16u);
  ASSERT_TRUE(builder->insert("a", 1).has_value());
  ASSERT_TRUE(builder->insert("ab", 2).has_value());  // extends the previous key: nothing is complete yet
  EXPECT_EQ(builder->bytes_written(), 16u);
  ASSERT_TRUE(builder->insert("b", 3).has_value());  // the nodes below "a" are complete now
  EXPECT_GT(builder->bytes_written(), 16u);
  EXPECT_EQ(builder->len(), 3u);
  ASSERT_TRUE(std::move(*builder).finish().has_value());
  auto map = Map::from_bytes(writer.take());
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->len(), 3u);
  EXPECT_EQ(map->get("a"), 1u);
  EXPECT_EQ(map->get("ab"), 2u);
  EXPECT_EQ(map->get("b"), 3u);
}

TEST(BuilderErrors, DuplicateAndOutOfOrderKeysLeaveTheBuilderUnchanged) {
  common::VecWriter writer;
  auto builder = make_map_builder(writer);
  ASSERT_TRUE(builder.has_value());
  const Bytes ff00 = {0xFF, 0x00};
  ASSERT_TRUE(builder->insert("b", 1).has_value());
  ASSERT_TRUE(builder->insert(ff00, 2).has_value());

  auto dup = builder->insert(ff00, 3);
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().kind(), FstErrorKind::DuplicateKey);
  EXPECT_EQ(dup.error().key(), ff00);
  EXPECT_EQ(dup.error().to_string(), "Error inserting duplicate key: [255, 0].");
  EXPECT_EQ(dup.error().debug_string(), "Fst(Error inserting duplicate key: [255, 0].)");
  EXPECT_EQ(dup.error().io_error(), nullptr);

  auto ooo = builder->insert("a", 4);
  ASSERT_FALSE(ooo.has_value());
  EXPECT_EQ(ooo.error().kind(), FstErrorKind::OutOfOrder);
  EXPECT_EQ(ooo.error().previous_key(), ff00);
  EXPECT_EQ(ooo.error().to_string(),
            "Error inserting out-of-order key: a. (Previous key was [255, 0].) Keys must be\n"
            "inserted in lexicographic order.");

  // A proper prefix of the previous key is smaller too; the empty key only comes first.
  auto empty = builder->insert("", 5);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind(), FstErrorKind::OutOfOrder);

  const Bytes ff01 = {0xFF, 0x01};
  ASSERT_TRUE(builder->insert(ff01, 6).has_value());
  EXPECT_EQ(builder->len(), 3u);
  ASSERT_TRUE(std::move(*builder).finish().has_value());
  auto map = Map::from_bytes(writer.take());
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->len(), 3u);
  EXPECT_EQ(map->get("b"), 1u);
  EXPECT_EQ(map->get(ff00), 2u);
  EXPECT_EQ(map->get(ff01), 6u);
  EXPECT_FALSE(map->get("a").has_value());
}

TEST(BuilderErrors, FromIterReportsTheFirstError) {
  const Pairs sorted = {{"a", 1}, {"b", 2}};
  auto ok = Map::from_iter(sorted);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->get("b"), 2u);
  const Pairs unsorted = {{"b", 1}, {"a", 2}};
  auto bad = Map::from_iter(unsorted);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), FstErrorKind::OutOfOrder);
}

// A writer that accepts `budget` bytes and then fails.
class FailingWriter final : public common::Write {
 public:
  explicit FailingWriter(std::size_t budget) : budget_(budget) {}
  common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    if (bytes.size() > budget_) return std::unexpected(common::IoError::from_kind(common::IoErrorKind::StorageFull));
    budget_ -= bytes.size();
    return bytes.size();
  }
  common::IoResult<void> flush() override { return {}; }

 private:
  std::size_t budget_;
};

TEST(BuilderErrors, WriterFailuresSurfaceAsIoErrors) {
  FailingWriter header_writer(3);
  auto header = make_map_builder(header_writer);
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().kind(), FstErrorKind::Io);
  ASSERT_NE(header.error().io_error(), nullptr);
  EXPECT_EQ(header.error().io_error()->kind(), common::IoErrorKind::StorageFull);
  EXPECT_EQ(header.error().debug_string(), "Io(Kind(StorageFull))");

  FailingWriter insert_writer(16);
  auto in_insert = make_map_builder(insert_writer);
  ASSERT_TRUE(in_insert.has_value());
  ASSERT_TRUE(in_insert->insert("ab", 1).has_value());
  auto failed = in_insert->insert("b", 1);  // completes the node after "a", which is written now
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), FstErrorKind::Io);

  FailingWriter finish_writer(16);
  auto at_finish = make_map_builder(finish_writer);
  ASSERT_TRUE(at_finish.has_value());
  ASSERT_TRUE(at_finish->insert("a", 1).has_value());
  auto finished = std::move(*at_finish).finish();
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().kind(), FstErrorKind::Io);
}

}  // namespace
}  // namespace sarvik::fst
