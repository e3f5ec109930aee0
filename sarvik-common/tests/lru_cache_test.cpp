// The LRU cache: eviction order, uses by get and put, replacement, capacity 0.

#include <gtest/gtest.h>

#include <string>

#include "sarvik/common/lru_cache.hpp"

namespace sarvik::common {
namespace {

TEST(LruCacheTest, EvictsTheLeastRecentlyUsedEntry) {
  LruCache<int, std::string> cache(2);
  cache.put(1, "one");
  cache.put(2, "two");
  EXPECT_EQ(cache.get(1), "one");  // 2 is now the least recently used
  cache.put(3, "three");
  EXPECT_EQ(cache.len(), 2u);
  EXPECT_FALSE(cache.contains(2));
  EXPECT_EQ(cache.get(1), "one");
  EXPECT_EQ(cache.get(3), "three");
  EXPECT_EQ(cache.get(2), std::nullopt);
}

TEST(LruCacheTest, PuttingAPresentKeyReplacesItsValueAndCountsAsAUse) {
  LruCache<int, std::string> cache(2);
  cache.put(1, "one");
  cache.put(2, "two");
  cache.put(1, "uno");
  cache.put(3, "three");  // evicts 2, not the refreshed 1
  EXPECT_EQ(cache.len(), 2u);
  EXPECT_EQ(cache.get(1), "uno");
  EXPECT_FALSE(cache.contains(2));
}

TEST(LruCacheTest, ContainsDoesNotCountAsAUse) {
  LruCache<int, int> cache(2);
  cache.put(1, 10);
  cache.put(2, 20);
  EXPECT_TRUE(cache.contains(1));
  cache.put(3, 30);  // 1 is still the least recently used
  EXPECT_FALSE(cache.contains(1));
  EXPECT_TRUE(cache.contains(2));
}

TEST(LruCacheTest, CapacityOneAndZero) {
  LruCache<int, int> one(1);
  one.put(1, 10);
  one.put(2, 20);
  EXPECT_EQ(one.get(1), std::nullopt);
  EXPECT_EQ(one.get(2), 20);

  LruCache<int, int> none(0);
  none.put(1, 10);
  EXPECT_EQ(none.len(), 0u);
  EXPECT_EQ(none.get(1), std::nullopt);
}

}  // namespace
}  // namespace sarvik::common
