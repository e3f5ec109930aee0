// Random sorted key sets against std::map: lookups, full streams and ranges.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "sarvik/fst/map.hpp"
#include "test_util.hpp"

namespace sarvik::fst {
namespace {

using testing::collect;
using testing::Pairs;

// The length is uniform from 0 to max_len, so the empty key is drawn too; the alphabet must not be
// empty, since pick's upper bound would underflow.
std::string random_key(std::mt19937_64& rng, std::string_view alphabet, std::size_t max_len) {
  std::uniform_int_distribution<std::size_t> len(0, max_len);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string key(len(rng), '\0');
  for (char& c : key) c = alphabet[pick(rng)];
  return key;
}

// Draws zero, small, medium or full 64-bit outputs with about equal odds, so outputs of many
// encoded sizes occur.
Output random_value(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0: return 0;
    case 1: return rng() % 256;
    case 2: return rng() % 100000;
    default: return rng();
  }
}

TEST(RoundTrip, RandomKeySetsAgainstStdMap) {
  std::string all_bytes(256, '\0');
  for (int i = 0; i < 256; ++i) all_bytes[i] = static_cast<char>(i);
  struct Shape {
    std::string_view alphabet;
    std::size_t max_len;
    std::size_t keys;
  };
  const std::vector<Shape> shapes = {
      {"ab", 12, 300},                 // deep, heavily shared
      {"etaoinshrdlu", 8, 2000},       // mostly common-input bytes
      {all_bytes, 4, 3000},            // wide nodes, transition indexes, stored inputs
      {"xyz\x01\xff", 40, 500},        // long keys, uncommon bytes
  };
  // A fixed seed makes every run draw the same keys, so a failure repeats.
  std::mt19937_64 rng(20240917);
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 3; ++round) {
      std::map<std::string, Output> want;
      // std::map drops repeated keys, the later value winning, and yields the pairs in sorted
      // order for building.
      for (std::size_t i = 0; i < shape.keys; ++i) want[random_key(rng, shape.alphabet, shape.max_len)] = random_value(rng);
      const Pairs pairs(want.begin(), want.end());
      auto map = Map::from_iter(pairs);
      ASSERT_TRUE(map.has_value());
      ASSERT_EQ(map->len(), want.size());
      for (const auto& [k, v] : want) ASSERT_EQ(map->get(k), v) << testing::as_string(testing::as_span(k));
      for (int i = 0; i < 500; ++i) {
        // Probes may be one byte longer than any stored key, so extensions past stored keys are
        // checked as well.
        const std::string probe = random_key(rng, shape.alphabet, shape.max_len + 1);
        const auto it = want.find(probe);
        ASSERT_EQ(map->get(probe), it == want.end() ? std::nullopt : std::optional<Output>(it->second));
      }
      ASSERT_EQ(collect(map->stream()), pairs);
      for (int i = 0; i < 40; ++i) {
        const std::string lo = random_key(rng, shape.alphabet, shape.max_len);
        const std::string hi = random_key(rng, shape.alphabet, shape.max_len);
        const bool lo_incl = rng() % 2 == 0;
        const bool hi_incl = rng() % 2 == 0;
        auto builder = map->range();
        lo_incl ? builder.ge(lo) : builder.gt(lo);
        hi_incl ? builder.le(hi) : builder.lt(hi);
        Pairs expected;
        // The expected range comes from lower_bound or upper_bound and stops at the upper bound;
        // crossed bounds leave it empty.
        for (auto it = lo_incl ? want.lower_bound(lo) : want.upper_bound(lo); it != want.end(); ++it) {
          if (hi_incl ? it->first > hi : it->first >= hi) break;
          expected.emplace_back(*it);
        }
        ASSERT_EQ(collect(builder.into_stream()), expected) << "range " << lo_incl << hi_incl;
      }
    }
  }
}

}  // namespace
}  // namespace sarvik::fst
