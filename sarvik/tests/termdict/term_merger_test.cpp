// The term merger over several dictionaries.

#include <gtest/gtest.h>

#include <string>

#include "sarvik/common/file_slice.hpp"
#include "sarvik/termdict/term_merger.hpp"

namespace sarvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A dictionary of `keys` whose term i has doc_freq = base + i.
TermDictionary make_dict(const std::vector<std::string>& keys, std::uint32_t base) {
  // Builds a dictionary body without the dictionary-type trailer and opens it with open_body. Term
  // i gets doc_freq base + i, so a TermInfo's doc_freq shows which dictionary it came from.
  common::VecWriter out;
  auto builder = TermDictionaryBuilder::create(out);
  EXPECT_TRUE(builder.has_value());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_TRUE(builder->insert_term(keys[i]).has_value());
    EXPECT_TRUE(builder->insert_term_info(TermInfo{base + static_cast<std::uint32_t>(i), {i, i + 1}, {0, 0}}).has_value());
  }
  EXPECT_TRUE(std::move(*builder).finish().has_value());
  auto dict = TermDictionary::open_body(common::FileSlice(out.take()));
  EXPECT_TRUE(dict.has_value());
  return std::move(*dict);
}

// One merged key, with the (stream index, ordinal) pair of each dictionary that holds it.
struct Merged {
  std::string key;
  std::vector<std::pair<std::size_t, TermOrdinal>> ords;
  friend bool operator==(const Merged&, const Merged&) = default;
};

std::vector<Merged> merge(const std::vector<TermDictionary>& dicts) {
  std::vector<TermStreamer<>> streams;
  // A stream's index in the merger is its dictionary's position in dicts.
  for (const TermDictionary& d : dicts) streams.push_back(*d.range().into_stream());
  TermMerger merger(std::move(streams));
  std::vector<Merged> out;
  while (merger.advance()) {
    out.push_back({std::string(merger.key().begin(), merger.key().end()), merger.current_term_ordinals()});
    auto infos = merger.current_term_infos();
    EXPECT_TRUE(infos.has_value());
    for (std::size_t i = 0; i < infos->size(); ++i) {
      // Checks that current_term_infos lists the same stream indices, in the same order, as
      // current_term_ordinals.
      EXPECT_EQ((*infos)[i].first, out.back().ords[i].first);
    }
  }
  // advance keeps returning false once the merge has finished.
  EXPECT_FALSE(merger.advance());
  return out;
}

TEST(TermMerger, ThreeDictionariesWithOverlappingTerms) {
  const std::vector<TermDictionary> dicts = {
      make_dict({"apple", "banana", "cherry"}, 100),
      make_dict({"banana", "date", "fig"}, 200),
      make_dict({"apple", "date", "grape"}, 300),
  };
  const std::vector<Merged> expected = {
      {"apple", {{0, 0}, {2, 0}}},
      {"banana", {{0, 1}, {1, 0}}},
      {"cherry", {{0, 2}}},
      {"date", {{1, 1}, {2, 1}}},  // only in the second and third
      {"fig", {{1, 2}}},
      {"grape", {{2, 2}}},
  };
  EXPECT_EQ(merge(dicts), expected);

  // TermInfos come from each segment's own dictionary.
  std::vector<TermStreamer<>> streams;
  for (const TermDictionary& d : dicts) streams.push_back(*d.range().into_stream());
  TermMerger merger(std::move(streams));
  ASSERT_TRUE(merger.advance());
  // The first advance gives apple and the second gives banana.
  ASSERT_TRUE(merger.advance());  // banana
  auto infos = merger.current_term_infos();
  ASSERT_TRUE(infos.has_value());
  ASSERT_EQ(infos->size(), 2u);
  // banana is ordinal 1 in the first dictionary, giving 100 + 1, and ordinal 0 in the second,
  // giving 200 + 0.
  EXPECT_EQ((*infos)[0].second.doc_freq, 101u);
  EXPECT_EQ((*infos)[1].second.doc_freq, 200u);
}

TEST(TermMerger, DisjointAndEmptyDictionaries) {
  // The empty dictionary still takes index 1, so the third dictionary's terms carry index 2.
  const auto merged = merge({make_dict({"b", "d"}, 0), TermDictionary::empty(), make_dict({"a", "c", "e"}, 0)});
  const std::vector<Merged> expected = {
      {"a", {{2, 0}}}, {"b", {{0, 0}}}, {"c", {{2, 1}}}, {"d", {{0, 1}}}, {"e", {{2, 2}}},
  };
  EXPECT_EQ(merged, expected);
  EXPECT_TRUE(merge({TermDictionary::empty(), TermDictionary::empty()}).empty());
  // With no streams at all, the merger yields nothing.
  EXPECT_TRUE(merge({}).empty());
}

TEST(TermMerger, ManyTermsStayInOrder) {
  std::vector<std::vector<std::string>> keys(3);
  for (int i = 0; i < 3000; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "t%05d", i);
    // Dictionary 0 holds the even numbers, dictionary 1 the multiples of 3 and dictionary 2 the
    // multiples of 5.
    if (i % 2 == 0) keys[0].push_back(buf);
    if (i % 3 == 0) keys[1].push_back(buf);
    if (i % 5 == 0) keys[2].push_back(buf);
  }
  const auto merged = merge({make_dict(keys[0], 0), make_dict(keys[1], 0), make_dict(keys[2], 0)});
  std::size_t expected_count = 0;
  // By inclusion and exclusion, 1500 + 1000 + 600 − 500 − 300 − 200 + 100 = 2200 keys.
  for (int i = 0; i < 3000; ++i) expected_count += (i % 2 == 0 || i % 3 == 0 || i % 5 == 0);
  ASSERT_EQ(merged.size(), expected_count);
  for (std::size_t i = 1; i < merged.size(); ++i) ASSERT_LT(merged[i - 1].key, merged[i].key);
  // t00030 is in all three.
  const auto it = std::find_if(merged.begin(), merged.end(), [](const Merged& m) { return m.key == "t00030"; });
  ASSERT_NE(it, merged.end());
  // Each dictionary holds every 2nd, 3rd or 5th number, so the ordinals are 30/2, 30/3 and 30/5.
  EXPECT_EQ(it->ords, (std::vector<std::pair<std::size_t, TermOrdinal>>{{0, 15}, {1, 10}, {2, 6}}));
}

}  // namespace
}  // namespace sarvik
