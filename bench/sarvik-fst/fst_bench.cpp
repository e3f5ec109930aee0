// Transducer benchmark: building from 1M sorted English-like keys, lookups of
// present and absent keys, and a full stream, each beside a plain baseline
// from the same run (sorted vector + lower_bound; concatenated keys).
//
// No word list is installed on the build machines, so the keys are generated
// deterministically from English parts: an optional prefix, two root words and
// a suffix ("unwaterlightness", "stonehouses", ...). Each combination is kept
// with a fixed probability, so that, as in a real term dictionary, words share
// prefixes and suffixes without forming a perfect cross product.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sarvik/common/write.hpp"
#include "sarvik/fst/builder.hpp"
#include "sarvik/fst/map.hpp"

namespace {

using sarvik::fst::Map;

// One million keys, present probes and absent probes.
constexpr std::size_t kKeys = 1'000'000;

constexpr std::string_view kRoots[] = {
    "able", "act", "air", "arm", "art", "back", "ball", "band", "bank", "bear", "bed", "bell", "bird", "black",
    "blood", "blue", "board", "boat", "body", "bone", "book", "box", "boy", "bread", "break", "bridge", "bright",
    "brother", "build", "burn", "call", "camp", "car", "care", "case", "cat", "chain", "chair", "change", "child",
    "church", "city", "class", "clean", "clear", "clock", "cloud", "coat", "cold", "color", "corn", "count", "cover",
    "cross", "cry", "cup", "cut", "dance", "dark", "day", "dead", "deep", "door", "down", "draw", "dream", "dress",
    "drink", "drive", "drop", "dry", "dust", "earth", "east", "edge", "end", "eye", "face", "fact", "fair", "fall",
    "farm", "fast", "father", "fear", "feel", "field", "fight", "fire", "fish", "flat", "floor", "flower", "fly",
    "fold", "food", "foot", "force", "form", "free", "friend", "front", "fruit", "full", "game", "garden", "gate",
    "gift", "girl", "glass", "gold", "good", "grass", "great", "green", "ground", "group", "grow", "guard", "hair",
    "half", "hall", "hand", "hard", "head", "heart", "heat", "high", "hill", "hold", "home", "hook", "horse", "hot",
    "house", "ice", "iron", "jump", "keep", "key", "kind", "king", "knife", "land", "last", "late", "law", "lead",
    "leaf", "learn", "left", "life", "light", "line", "lock", "long", "look", "love", "low", "man", "mark", "meal",
    "milk", "mind", "moon", "mother", "mount", "mouth", "name", "night", "north", "note", "oil", "open", "order",
    "paint", "paper", "part", "pass", "path", "place", "plain", "plant", "play", "point", "post", "power", "print",
    "pull", "push", "rain", "read", "rest", "right", "ring", "river", "road", "rock", "room", "root", "rose", "round",
    "run", "salt", "sand", "sea", "seat", "seed", "shape", "sharp", "ship", "shoe", "short", "side", "sign", "silver",
    "sister", "sky", "sleep", "slow", "small", "smoke", "snow", "soft", "song", "sound", "south", "space", "spring",
    "star", "start", "step", "stone", "store", "storm", "street", "strong", "sun", "sweet", "table", "tail", "talk",
    "tree", "true", "turn", "wall", "war", "watch", "water", "wave", "way", "weather", "west", "wheel", "white",
    "wind", "window", "wing", "winter", "wood", "word", "work", "world", "write", "year", "young"};

// The empty prefix makes a prefix optional.
constexpr std::string_view kPrefixes[] = {"", "un", "re", "pre", "over", "out", "under", "sub", "non", "mis",
                                          "anti", "co"};

// The empty suffix likewise makes a suffix optional.
constexpr std::string_view kSuffixes[] = {"", "s", "ed", "er", "ers", "ing", "ings", "ly", "ness", "less",
                                          "ful", "able", "ment", "ward", "ish", "y"};

struct Data {
  // Sorted and deduplicated, so each key's index is the value stored for it in the map.
  std::vector<std::string> keys;           // sorted, distinct
  std::vector<std::string> present;        // kKeys keys in random order
  // Starts with kKeys entries; any that turn out to be keys are removed.
  std::vector<std::string> absent;         // kKeys keys not in the set
  std::vector<std::uint8_t> fst_bytes;
  std::optional<Map> map;
  // Total key bytes, the size of the concatenation baseline.
  std::size_t concat_bytes = 0;
};

const Data& data() {
  // Built once on first use and shared by every benchmark here.
  static const Data d = [] {
    Data out;
    std::mt19937_64 rng(42);
    // Keep each combination with probability ~ kKeys / combinations, then trim to kKeys.
    const std::uint64_t combos = std::size(kPrefixes) * std::size(kRoots) * std::size(kRoots) * std::size(kSuffixes);
    // Scaling the keep probability 1.02 × kKeys / combos by 2^32 lets a 32-bit draw test against
    // it. For example, with 10,000,000 combinations the threshold is 0.102 × 2^32, about 438
    // million. The 2% extra covers keys lost to deduplication; any surplus is trimmed below.
    const std::uint64_t threshold = static_cast<std::uint64_t>(1.02 * kKeys / combos * 4294967296.0);
    for (std::string_view p : kPrefixes) {
      for (std::string_view a : kRoots) {
        for (std::string_view b : kRoots) {
          for (std::string_view s : kSuffixes) {
            if ((rng() & 0xFFFFFFFF) < threshold) out.keys.push_back(std::string(p).append(a).append(b).append(s));
          }
        }
      }
    }
    // Sort and unique remove any strings that different combinations spell alike.
    std::sort(out.keys.begin(), out.keys.end());
    out.keys.erase(std::unique(out.keys.begin(), out.keys.end()), out.keys.end());
    if (out.keys.size() > kKeys) {
      std::vector<bool> drop(out.keys.size(), false);
      // Marks random indices until exactly size − kKeys distinct ones are marked; already-marked
      // picks are retried.
      for (std::size_t extra = out.keys.size() - kKeys; extra > 0;) {
        const std::size_t i = rng() % drop.size();
        if (!drop[i]) drop[i] = true, --extra;
      }
      // An in-place compaction keeps the survivors in sorted order.
      std::size_t w = 0;
      for (std::size_t r = 0; r < out.keys.size(); ++r) {
        if (drop[r]) continue;
        if (w != r) out.keys[w] = std::move(out.keys[r]);
        ++w;
      }
      out.keys.resize(w);
    }
    // Probes draw uniformly with replacement, so present keys may repeat.
    std::uniform_int_distribution<std::size_t> pick(0, out.keys.size() - 1);
    for (std::size_t i = 0; i < kKeys; ++i) out.present.push_back(out.keys[pick(rng)]);
    for (std::size_t i = 0; i < kKeys; ++i) {
      std::string k = out.keys[pick(rng)];
      // Inserts one rare letter at a position 0..size; the result can still spell a real key,
      // which the erase_if below removes.
      k.insert(rng() % (k.size() + 1), 1, "qzjx"[rng() % 4]);  // rare letters make the key absent (checked below)
      out.absent.push_back(std::move(k));
    }
    sarvik::common::VecWriter writer;
    auto builder = sarvik::fst::make_map_builder(writer);
    // Each key is inserted in sorted order with its index as value; insert and finish results are
    // discarded.
    for (std::size_t i = 0; i < out.keys.size(); ++i) (void)builder->insert(out.keys[i], i);
    (void)std::move(*builder).finish();
    out.fst_bytes = writer.take();
    // from_bytes' result is dereferenced without a check.
    out.map.emplace(*Map::from_bytes(out.fst_bytes));
    for (const std::string& k : out.keys) out.concat_bytes += k.size();
    // binary_search is valid because keys is sorted.
    std::erase_if(out.absent, [&](const std::string& k) { return std::binary_search(out.keys.begin(), out.keys.end(), k); });
    return out;
  }();
  return d;
}

// Rebuilds the whole transducer each iteration; the size counters come from the last iteration.
void BM_FstBuild(benchmark::State& state) {
  const Data& d = data();
  std::size_t size = 0;
  for (auto _ : state) {
    sarvik::common::VecWriter writer;
    auto builder = sarvik::fst::make_map_builder(writer);
    for (std::size_t i = 0; i < d.keys.size(); ++i) (void)builder->insert(d.keys[i], i);
    (void)std::move(*builder).finish();
    auto bytes = writer.take();
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.keys.size()));
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["bytes_per_key"] = static_cast<double>(size) / d.keys.size();
}

// The baseline's byte count equals concat_bytes, for comparison with the transducer's
// bytes_per_key.
void BM_ConcatBuild(benchmark::State& state) {
  const Data& d = data();
  std::size_t size = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& k : d.keys) bytes.insert(bytes.end(), k.begin(), k.end());
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * d.keys.size()));
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["bytes_per_key"] = static_cast<double>(size) / d.keys.size();
}

// For present probes, any miss makes found differ from size and flags an error. For absent probes,
// a single hit makes found nonzero, caught by the second clause.
void fst_lookup(benchmark::State& state, const std::vector<std::string>& probes, bool expect_found) {
  const Map& map = *data().map;
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& k : probes) found += map.get(k).has_value();
    if ((found == probes.size()) != expect_found || (!expect_found && found != 0)) state.SkipWithError("wrong lookups");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * probes.size()));
}

void vector_lookup(benchmark::State& state, const std::vector<std::string>& probes, bool expect_found) {
  const std::vector<std::string>& keys = data().keys;
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& k : probes) {
      auto it = std::lower_bound(keys.begin(), keys.end(), k);
      // lower_bound finds the first key not less than k, so equality decides a hit.
      found += it != keys.end() && *it == k;
    }
    if ((found == probes.size()) != expect_found || (!expect_found && found != 0)) state.SkipWithError("wrong lookups");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * probes.size()));
}

void BM_FstLookupPresent(benchmark::State& state) { fst_lookup(state, data().present, true); }
void BM_FstLookupAbsent(benchmark::State& state) { fst_lookup(state, data().absent, false); }
void BM_VectorLowerBoundPresent(benchmark::State& state) { vector_lookup(state, data().present, true); }
void BM_VectorLowerBoundAbsent(benchmark::State& state) { vector_lookup(state, data().absent, false); }

// Streams every entry, summing value plus key length as BM_VectorIterateAll does with index plus
// length.
void BM_FstStreamAll(benchmark::State& state) {
  const Map& map = *data().map;
  for (auto _ : state) {
    std::size_t n = 0;
    std::uint64_t sum = 0;
    auto stream = map.stream();
    while (auto item = stream.next()) {
      ++n;
      sum += item->second + item->first.size();
    }
    // A stream that yields a different count than keys flags an error.
    if (n != data().keys.size()) state.SkipWithError("wrong stream length");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * data().keys.size()));
}

void BM_VectorIterateAll(benchmark::State& state) {
  const std::vector<std::string>& keys = data().keys;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) sum += i + keys[i].size();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

// Three fixed iterations per benchmark, since each pass covers a million keys.
BENCHMARK(BM_FstBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConcatBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FstLookupPresent)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VectorLowerBoundPresent)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FstLookupAbsent)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VectorLowerBoundAbsent)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FstStreamAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VectorIterateAll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
