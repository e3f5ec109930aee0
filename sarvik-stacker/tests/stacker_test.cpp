/*
 * Unit tests for the stacker's arena, expanding linked list, short-slice compare, hash and both
 * hash maps. Each test builds its own arena or map. The randomized tests use fixed seeds and check
 * results against plain standard containers, so any failure repeats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "sarvik/stacker/arena_hashmap.hpp"
#include "sarvik/stacker/expull.hpp"
#include "sarvik/stacker/fastcmp.hpp"
#include "sarvik/stacker/memory_arena.hpp"
#include "sarvik/stacker/murmurhash2.hpp"
#include "sarvik/stacker/shared_arena_hashmap.hpp"

namespace sarvik::stacker {
namespace {

// Views the string's bytes without copying, so the view is valid only while the string lives.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text_of(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

TEST(MemoryArenaTest, AllocationsAndPages) {
  MemoryArena arena;
  EXPECT_EQ(arena.num_pages(), 1u);
  EXPECT_EQ(arena.mem_usage(), kPageSize);
  const Addr a = arena.allocate(10);
  const Addr b = arena.allocate(6);
  // Allocations bump within a page: 10 bytes at 0 put the next 6 at 10.
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 10u);
  arena.write_at<std::uint64_t>(a + 1, 0x1122334455667788ULL);  // unaligned
  EXPECT_EQ(arena.read<std::uint64_t>(a + 1), 0x1122334455667788ULL);
  // Does not fit the rest of the page: a new page even though most of the old one is free.
  const Addr c = arena.allocate(kPageSize - 8);
  // The page is used up to 16, and 16 + kPageSize - 8 exceeds it, so the block starts page 1 at
  // offset 0.
  EXPECT_EQ(page_id_of(c), 1u);
  EXPECT_EQ(page_offset_of(c), 0u);
  EXPECT_EQ(arena.num_pages(), 2u);
  EXPECT_EQ(arena.read<std::uint32_t>(c + 100), 0u) << "pages are zeroed";
  const Addr d = arena.allocate(8);
  // The 8 bytes left on page 1 fit exactly, so d lands at its end and no third page is added.
  EXPECT_EQ(d, make_addr(1, kPageSize - 8));
  EXPECT_EQ(arena.mem_usage(), 2 * kPageSize);
}

// 4 GiB of pages: cheap when untouched pages stay virtual, far too slow under
// AddressSanitizer, which maps its own bookkeeping for every page.
#if !defined(__SANITIZE_ADDRESS__)
TEST(MemoryArenaDeathTest, MoreThan4096PagesStops) {
  // The loop keeps adding pages beyond the arena's first until the page-id check aborts with this
  // text.
  EXPECT_DEATH(
      {
        MemoryArena arena;
        for (std::size_t i = 0; i < kMaxPages; ++i) (void)arena.add_page(16);
      },
      "assertion failed: page_id < 4096");
}
#endif

TEST(ExpUnrolledLinkedListTest, FirstBlocksAndReadBack) {
  MemoryArena arena;
  ExpUnrolledLinkedList list;
  std::vector<std::uint8_t> out;
  // A list that was never written reads back as nothing.
  list.read_to_end(arena, out);
  EXPECT_TRUE(out.empty());

  std::vector<std::uint8_t> data(20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  ExpUnrolledLinkedListWriter(list, arena).extend_from_slice(data);
  // These counts fix how blocks grow for a 20-byte write.
  EXPECT_EQ(list.num_blocks, 4);
  EXPECT_EQ(list.remaining_cap, 4);
  list.read_to_end(arena, out);
  EXPECT_EQ(out, data);
}

TEST(ExpUnrolledLinkedListTest, ManyInterleavedListsRoundTrip) {
  MemoryArena arena;
  std::mt19937 rng(2);
  std::vector<ExpUnrolledLinkedList> lists(50);
  std::vector<std::vector<std::uint8_t>> expected(50);
  // Random list choice interleaves the blocks of all 50 lists in one arena. Every hundredth step
  // may write up to 70,000 bytes, exercising large chunks.
  for (int step = 0; step < 3000; ++step) {
    const std::size_t i = rng() % lists.size();
    std::vector<std::uint8_t> chunk(rng() % (step % 100 == 0 ? 70'000 : 40));
    for (auto& b : chunk) b = static_cast<std::uint8_t>(rng());
    ExpUnrolledLinkedListWriter(lists[i], arena).extend_from_slice(chunk);
    expected[i].insert(expected[i].end(), chunk.begin(), chunk.end());
    if (step % 7 == 0) {
      // 300 = 2 x 128 + 44. The low seven bits come first as 0x2C, then 2 follows with the high
      // bit set, 0x82, marking the last byte.
      ExpUnrolledLinkedListWriter(lists[i], arena).write_u32_vint(300);
      expected[i].push_back(0x2C);
      expected[i].push_back(0x82);
    }
  }
  for (std::size_t i = 0; i < lists.size(); ++i) {
    std::vector<std::uint8_t> out;
    lists[i].read_to_end(arena, out);
    ASSERT_EQ(out, expected[i]) << i;
  }
}

TEST(FastCmpTest, AllLengthsAndDifferencePositions) {
  // Every length from 0 to 70 gets a change at each position, so no byte of any length is skipped.
  // A copy one byte longer checks that lengths count too.
  for (std::size_t len = 0; len <= 70; ++len) {
    std::vector<std::uint8_t> a(len);
    for (std::size_t i = 0; i < len; ++i) a[i] = static_cast<std::uint8_t>(i * 7 + 1);
    EXPECT_TRUE(fast_short_slice_compare(a, std::vector<std::uint8_t>(a)));
    for (std::size_t pos = 0; pos < len; ++pos) {
      auto b = a;
      b[pos] ^= 0x10;
      ASSERT_FALSE(fast_short_slice_compare(a, b)) << len << " " << pos;
    }
    auto longer = a;
    longer.push_back(0);
    EXPECT_FALSE(fast_short_slice_compare(a, longer));
  }
}

TEST(MurmurHash2Test, EveryTailLengthMixesIn) {
  EXPECT_EQ(murmurhash2(bytes_of("abc")), murmurhash2(bytes_of("abc")));
  std::unordered_set<std::uint32_t> seen;
  // Tail lengths 0 to 3, a full block, and a block plus one byte must all hash differently.
  for (std::string s : {"", "a", "ab", "abc", "abcd", "abcde"}) seen.insert(murmurhash2(bytes_of(s)));
  EXPECT_EQ(seen.size(), 6u);
}

struct Counter {
  std::uint32_t count;
  std::uint32_t first_seen;
};

TEST(SharedArenaHashMapTest, GrowthBeforeHalfFull) {
  MemoryArena arena;
  SharedArenaHashMap map;
  EXPECT_EQ(map.num_buckets(), 4u);
  const auto insert = [&](std::string_view key) {
    map.mutate_or_create<std::uint32_t>(bytes_of(key), arena, [](std::optional<std::uint32_t> v) {
      return v ? *v + 1 : 1u;
    });
  };
  insert("a");
  insert("b");
  EXPECT_EQ(map.num_buckets(), 4u);
  // The table doubles before it is half full: the third key in 4 buckets and the fifth in 8 each
  // trigger growth.
  insert("c");
  EXPECT_EQ(map.num_buckets(), 8u) << "the third insertion grows to 8";
  insert("d");
  EXPECT_EQ(map.num_buckets(), 8u);
  insert("e");
  EXPECT_EQ(map.num_buckets(), 16u) << "the fifth to 16";
  insert("a");
  EXPECT_EQ(map.len(), 5u);
  EXPECT_EQ(map.get<std::uint32_t>(bytes_of("a"), arena), 2u);
  EXPECT_EQ(map.get<std::uint32_t>(bytes_of("z"), arena), std::nullopt);
  // Only the table counts, at 8 bytes per bucket; keys and values live in the caller's arena.
  EXPECT_EQ(map.mem_usage(), 16u * 8);
}

TEST(ArenaHashMapTest, AgainstUnorderedMapOnRandomKeys) {
  std::mt19937_64 rng(13);
  ArenaHashMap map = ArenaHashMap::with_capacity(100);
  EXPECT_EQ(map.num_buckets(), 64u);
  std::unordered_map<std::string, Counter> ref;
  for (std::uint32_t i = 0; i < 20'000; ++i) {
    // Short keys from a small alphabet so that repeats are common; empty and long keys too.
    std::string key(rng() % 12, 'a');
    for (char& c : key) c = static_cast<char>('a' + rng() % 4);
    // Every thousandth key is 300 to 399 'x' characters, so long keys recur and exercise cutting.
    if (i % 1000 == 0) key = std::string(300 + rng() % 100, 'x');
    map.mutate_or_create<Counter>(bytes_of(key), [&](std::optional<Counter> v) {
      // first_seen keeps the step of the first insertion, which checks that the closure receives
      // the stored value on repeats.
      return v ? Counter{v->count + 1, v->first_seen} : Counter{1, i};
    });
    auto [it, inserted] = ref.try_emplace(key, Counter{0, i});
    it->second.count++;
  }
  ASSERT_EQ(map.len(), ref.size());
  for (const auto& [key, c] : ref) {
    auto got = map.get<Counter>(bytes_of(key));
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(got->count, c.count);
    EXPECT_EQ(got->first_seen, c.first_seen);
  }
  // Iteration after many resizes yields every key exactly once, with its value address.
  std::unordered_set<std::string> seen;
  for (auto [key, value_addr] : map.iter()) {
    const std::string k = text_of(key);
    EXPECT_TRUE(seen.insert(k).second) << k;
    EXPECT_EQ(map.memory_arena().read<Counter>(value_addr).count, ref.at(k).count);
  }
  EXPECT_EQ(seen.size(), ref.size());
  // ArenaHashMap owns its arena, so its usage is the arena's plus 8 bytes per bucket.
  EXPECT_EQ(map.mem_usage(), map.num_buckets() * 8 + map.memory_arena().mem_usage());
}

TEST(ArenaHashMapTest, CollidingHashesAreBothFound) {
  // Force equal stored hashes by probing a tiny table with many keys: any two
  // keys whose hashes share the low bits collide in bucket choice; to collide
  // on the whole hash, search for a pair among short keys.
  std::unordered_map<std::uint32_t, std::string> by_hash;
  std::string a, b;
  // Scans decimal strings until try_emplace finds a 32-bit hash already taken, giving two keys
  // with equal full hashes.
  for (std::uint32_t i = 0; a.empty(); ++i) {
    std::string k = std::to_string(i);
    auto [it, inserted] = by_hash.try_emplace(murmurhash2(bytes_of(k)), k);
    if (!inserted) {
      a = it->second;
      b = k;
    }
  }
  ArenaHashMap map;
  // Equal stored hashes put both keys on one probe chain, where only the key comparison tells them
  // apart.
  map.mutate_or_create<std::uint32_t>(bytes_of(a), [](auto) { return 1u; });
  map.mutate_or_create<std::uint32_t>(bytes_of(b), [](auto) { return 2u; });
  EXPECT_EQ(map.len(), 2u);
  EXPECT_EQ(map.get<std::uint32_t>(bytes_of(a)), 1u);
  EXPECT_EQ(map.get<std::uint32_t>(bytes_of(b)), 2u);
}

TEST(ArenaHashMapTest, KeysLongerThanTheLimitAreCutTheSameWayOnLookup) {
  ArenaHashMap map;
  const std::string long_key(kMaxKeyLen + 10, 'k');
  const std::string cut = long_key.substr(0, kMaxKeyLen);
  // The stored key is cut to kMaxKeyLen bytes, so the full key and its prefix name one entry.
  map.mutate_or_create<std::uint32_t>(bytes_of(long_key), [](auto) { return 7u; });
  EXPECT_EQ(map.get<std::uint32_t>(bytes_of(long_key)), 7u) << "a lookup finds what was inserted";
  EXPECT_EQ(map.get<std::uint32_t>(bytes_of(cut)), 7u);
  // The closure dereferences v, relying on the prefix to find the existing entry.
  map.mutate_or_create<std::uint32_t>(bytes_of(cut), [](std::optional<std::uint32_t> v) { return *v + 1; });
  EXPECT_EQ(map.len(), 1u);
  EXPECT_EQ(map.get<std::uint32_t>(bytes_of(long_key)), 8u);
  for (auto [key, addr] : map.iter()) EXPECT_EQ(key.size(), kMaxKeyLen);
}

TEST(ArenaHashMapDeathTest, ZeroCapacityStops) {
  // Zero capacity aborts on its check instead of building a table.
  EXPECT_DEATH((void)ArenaHashMap::with_capacity(0), "assertion failed: n > 0");
}

}  // namespace
}  // namespace sarvik::stacker
