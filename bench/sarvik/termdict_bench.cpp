// Term dictionary of 1M terms built from English text: the FST term
// dictionary and the sorted-string table beside a sorted std::vector with
// lower_bound, in the same run. Build, exact lookup, ordinal -> term info /
// term, a full stream and a prefix range.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_util.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/sstable/dictionary.hpp"
#include "sarvik/sstable/writer.hpp"
// The table's internal block reader, for the ordinal-to-key probe.
#include "delta_reader.hpp"
#include "sarvik/termdict/term_dictionary.hpp"

namespace {

using sarvik::TermDictionary;
using sarvik::TermDictionaryBuilder;
using sarvik::TermInfo;
namespace common = sarvik::common;
namespace sstable = sarvik::sstable;

// terms() caps the terms at this count only when the compounds exceed it; a smaller list is kept
// whole. The benchmarks therefore scale their rates by terms().size(), not by this constant.
constexpr std::size_t kNumTerms = 1'000'000;

// Words of the license texts every Debian system ships, most frequent first;
// a short built-in list when they are missing.
std::vector<std::string> english_words() {
  std::vector<std::string> words = sarvik_bench::license_words();
  // Under 200 words, the built-in list replaces the license words entirely rather than being added
  // to them.
  if (words.size() < 200) {
    words = {"the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "with", "was", "on", "be", "by",
             "this", "are", "from", "or", "at", "which", "an", "not", "have", "but", "all", "were", "they",
             "one", "their", "has", "been", "more", "can", "will", "other", "program", "software", "license",
             "work", "source", "code", "copy", "distribute", "modify", "terms", "conditions", "public",
             "general", "free", "version", "permission", "notice", "copyright", "warranty", "library"};
  }
  return words;
}

// 1M distinct sorted terms: the words and compounds of the most frequent words.
const std::vector<std::string>& terms() {
  static const std::vector<std::string> kTerms = [] {
    std::vector<std::string> out = sarvik_bench::with_compounds(english_words(), 1200);
    if (out.size() > kNumTerms) {
      // Keep an even sample of 1M.
      std::vector<std::string> sample;
      sample.reserve(kNumTerms);
      // Index i * size / kNumTerms picks evenly spaced terms. With 3M terms, i = 0, 1, 2 give 0,
      // 3, 6. The indices strictly increase because size > kNumTerms here, so the sample stays
      // sorted and distinct.
      for (std::size_t i = 0; i < kNumTerms; ++i) sample.push_back(out[i * out.size() / kNumTerms]);
      out = std::move(sample);
    }
    return out;
  }();
  return kTerms;
}

TermInfo info_for(std::size_t ord) {
  // The term info is derived from the ordinal alone, so no table has to be stored beside the
  // terms. Consecutive ordinals get adjacent ranges 17 and 40 wide. Ord 2 gives 3, {34, 51} and
  // {80, 120}, and the first value stays in 1..13, never zero.
  const std::uint64_t p = ord * 17;
  return TermInfo{static_cast<std::uint32_t>(ord % 13 + 1), {p, p + 17}, {ord * 40, ord * 40 + 40}};
}

std::vector<std::uint8_t> build_termdict_bytes() {
  common::VecWriter out;
  auto builder = TermDictionaryBuilder::create(out);
  const auto& ts = terms();
  // Each term is followed by its own info, in the sorted order of terms(), so the builder pairs
  // them up one by one. Returned statuses are discarded because this input is fixed.
  for (std::size_t i = 0; i < ts.size(); ++i) {
    (void)builder->insert_term(ts[i]);
    (void)builder->insert_term_info(info_for(i));
  }
  (void)std::move(*builder).finish();
  std::vector<std::uint8_t> bytes = out.take();
  // These four bytes follow the builder's output into what TermDictionary::open receives, and the
  // build benchmark counts them in its "bytes" counter.
  bytes.insert(bytes.end(), {1, 0, 0, 0});
  return bytes;
}

std::vector<std::uint8_t> build_sstable_bytes() {
  common::VecWriter out;
  sstable::Writer<sstable::VoidSSTable> writer(out);
  // With VoidValue the table holds keys only. Its build and stream figures therefore exclude the
  // term infos that the FST dictionary carries.
  for (const std::string& t : terms()) (void)writer.insert(t, sstable::VoidValue{});
  (void)std::move(writer).finish();
  return out.take();
}

const TermDictionary& termdict() {
  // The static is built on the first call. Each benchmark calls this before its timed loop, so
  // building and opening stay out of the lookup figures.
  static const TermDictionary kDict = *TermDictionary::open(common::FileSlice(build_termdict_bytes()));
  return kDict;
}
const sstable::Dictionary<sstable::VoidSSTable>& sstable_dict() {
  // The table is built once, the same way, and shared by all SSTable benchmarks.
  static const auto kDict =
      *sstable::Dictionary<sstable::VoidSSTable>::from_bytes(common::OwnedBytes(build_sstable_bytes()));
  return kDict;
}

// Keys to look up: 90% present, 10% absent, in random order.
const std::vector<std::string>& probe_keys() {
  static const std::vector<std::string> kKeys = [] {
    std::mt19937_64 rng(1);
    std::vector<std::string> keys;
    const auto& ts = terms();
    for (int i = 0; i < 4096; ++i) {
      // Keys are drawn with replacement, so some terms repeat among the 4096 probes.
      std::string k = ts[rng() % ts.size()];
      // Indices 9, 19, …, 4089 get the suffix, which is 409 of the 4096 keys, intended to miss.
      if (i % 10 == 9) k += "qx";
      keys.push_back(std::move(k));
    }
    return keys;
  }();
  return kKeys;
}

const std::vector<std::uint64_t>& probe_ords() {
  static const std::vector<std::uint64_t> kOrds = [] {
    std::mt19937_64 rng(2);
    std::vector<std::uint64_t> ords;
    // Exactly 4096 ordinals, matching the 4095 mask that run_probes uses to cycle through them.
    for (int i = 0; i < 4096; ++i) ords.push_back(rng() % terms().size());
    return ords;
  }();
  return kOrds;
}

const std::vector<std::string> kPrefixes = {"pro", "li", "th", "wa", "co"};

std::string successor(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  // "pro" becomes "prp". Every string starting with "pro" sorts below "prp", and nothing outside
  // that prefix falls between.
  if (!prefix.empty()) prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

// Runs `build()` (the bytes of one whole structure) each iteration; reports its size.
template <class Build>
void run_build(benchmark::State& state, Build build) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Only the last iteration's size is kept. It is the same each time because the input is fixed.
    bytes = build();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * terms().size()));
}

// Runs `probe(x)` over `inputs` in turn, one per iteration.
template <class Input, class Probe>
void run_probes(benchmark::State& state, const std::vector<Input>& inputs, Probe probe) {
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps i through indices 0..4095, so every inputs vector must hold at least 4096
    // entries.
    probe(inputs[i++ & 4095]);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Runs `scan()` (a pass over all terms, returning a checksum) each iteration.
template <class Scan>
void run_full_scan(benchmark::State& state, Scan scan) {
  for (auto _ : state) {
    auto checksum = scan();
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * terms().size()));
}

// Runs `count(prefix)` (the terms starting with the prefix) for every prefix each iteration.
template <class Count>
void run_prefix_ranges(benchmark::State& state, Count count) {
  std::size_t total = 0;
  for (auto _ : state) {
    for (const std::string& p : kPrefixes) total += count(p);
  }
  // total adds up over all iterations. Dividing by the iteration count gives the terms matched in
  // one pass over the five prefixes.
  state.counters["terms_per_iter"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}

// The terms of a dictionary's range stream in [p, successor(p)).
template <class Dict>
std::size_t count_prefix(const Dict& dict, const std::string& p) {
  std::size_t n = 0;
  // The half-open range [p, successor(p)) holds exactly the terms that begin with p.
  auto s = dict.range().ge(p).lt(successor(p)).into_stream();
  while (s->advance()) ++n;
  return n;
}

// ---- build ----

void BM_Build_TermDictionary(benchmark::State& state) {
  run_build(state, [] {
    auto b = build_termdict_bytes();
    benchmark::DoNotOptimize(b.data());
    return b.size();
  });
  // This reports how many terms were actually used, which may be fewer than kNumTerms.
  state.counters["terms"] = static_cast<double>(terms().size());
}
BENCHMARK(BM_Build_TermDictionary)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Build_SSTable(benchmark::State& state) {
  run_build(state, [] {
    auto b = build_sstable_bytes();
    benchmark::DoNotOptimize(b.data());
    return b.size();
  });
}
BENCHMARK(BM_Build_SSTable)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Build_SortedVector(benchmark::State& state) {
  run_build(state, [] {
    std::vector<std::string> v;
    v.reserve(terms().size());
    for (const std::string& t : terms()) v.push_back(t);
    // This estimates memory as the string headers held by the vector plus each string's heap
    // buffer.
    std::size_t bytes = v.capacity() * sizeof(std::string);
    // Strings with capacity 15 or less are counted as held inside the header. Longer ones add
    // capacity + 1 bytes for the buffer and its terminator.
    for (const std::string& t : v) bytes += t.capacity() > 15 ? t.capacity() + 1 : 0;
    benchmark::DoNotOptimize(v.data());
    return bytes;
  });
}
BENCHMARK(BM_Build_SortedVector)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- exact lookup ----

void BM_Lookup_TermDictionary(benchmark::State& state) {
  const TermDictionary& dict = termdict();
  run_probes(state, probe_keys(), [&](const std::string& k) {
    auto info = dict.get(k);
    benchmark::DoNotOptimize(info);
  });
}
BENCHMARK(BM_Lookup_TermDictionary);

void BM_Lookup_SSTable(benchmark::State& state) {
  const auto& dict = sstable_dict();
  run_probes(state, probe_keys(), [&](const std::string& k) {
    // The table has no exact-match call, so a lookup opens a stream at the first key >= k.
    auto s = dict.range().ge(k).into_stream();
    // The probe hits only when that first key equals k byte for byte. An absent key or the end of
    // the table counts as a miss.
    bool found = s->advance() && std::equal(s->key().begin(), s->key().end(), k.begin(), k.end());
    benchmark::DoNotOptimize(found);
  });
}
BENCHMARK(BM_Lookup_SSTable);

void BM_Lookup_SortedVector(benchmark::State& state) {
  const auto& v = terms();
  run_probes(state, probe_keys(), [&](const std::string& k) {
    auto it = std::lower_bound(v.begin(), v.end(), k);
    bool found = it != v.end() && *it == k;
    benchmark::DoNotOptimize(found);
  });
}
BENCHMARK(BM_Lookup_SortedVector);

// ---- ordinal -> term info / term ----

void BM_OrdToTermInfo_TermDictionary(benchmark::State& state) {
  const TermDictionary& dict = termdict();
  run_probes(state, probe_ords(), [&](std::uint64_t ord) {
    auto info = dict.term_info_from_ord(ord);
    benchmark::DoNotOptimize(info);
  });
}
BENCHMARK(BM_OrdToTermInfo_TermDictionary);

void BM_OrdToTerm_SSTable(benchmark::State& state) {
  const auto& dict = sstable_dict();
  run_probes(state, probe_ords(), [&](std::uint64_t ord) {
    // locate_with_ord finds the block holding the ordinal, and get_block gives its byte range and
    // first ordinal.
    const auto addr = dict.sstable_index().get_block(dict.sstable_index().locate_with_ord(ord));
    auto bytes = dict.sstable_slice().read_bytes_slice(addr->byte_range);
    sstable::Reader<sstable::VoidSSTable> reader(std::move(*bytes));
    // Keys are found by walking from the block's first ordinal up to ord inclusive, so the cost
    // grows with the position inside the block. With first_ordinal 1000 and ord 1003, four
    // advances leave the reader on key 1003.
    for (std::uint64_t o = addr->first_ordinal; o <= ord; ++o) (void)reader.advance();
    benchmark::DoNotOptimize(reader.key().data());
  });
}
BENCHMARK(BM_OrdToTerm_SSTable);

void BM_OrdToTerm_SortedVector(benchmark::State& state) {
  const auto& v = terms();
  run_probes(state, probe_ords(), [&](std::uint64_t ord) {
    // A sorted vector maps an ordinal straight to its term by index.
    const std::string& t = v[ord];
    benchmark::DoNotOptimize(t.data());
  });
}
BENCHMARK(BM_OrdToTerm_SortedVector);

// ---- full stream ----

void BM_FullStream_TermDictionary(benchmark::State& state) {
  const TermDictionary& dict = termdict();
  run_full_scan(state, [&] {
    auto s = dict.range().into_stream();
    std::size_t n = 0;
    while (s->advance()) n += s->key().size() + s->value().doc_freq;
    return n;
  });
}
BENCHMARK(BM_FullStream_TermDictionary)->Unit(benchmark::kMillisecond);

void BM_FullStream_SSTable(benchmark::State& state) {
  const auto& dict = sstable_dict();
  run_full_scan(state, [&] {
    auto s = dict.range().into_stream();
    std::size_t n = 0;
    while (s->advance()) n += s->key().size();
    return n;
  });
}
BENCHMARK(BM_FullStream_SSTable)->Unit(benchmark::kMillisecond);

void BM_FullStream_SortedVector(benchmark::State& state) {
  const auto& v = terms();
  run_full_scan(state, [&] {
    std::size_t n = 0;
    // Summing term sizes gives a checksum comparable to the dictionaries' key-size sums.
    for (const std::string& t : v) n += t.size();
    return n;
  });
}
BENCHMARK(BM_FullStream_SortedVector)->Unit(benchmark::kMillisecond);

// ---- prefix range ----

void BM_PrefixRange_TermDictionary(benchmark::State& state) {
  const TermDictionary& dict = termdict();
  run_prefix_ranges(state, [&](const std::string& p) { return count_prefix(dict, p); });
}
BENCHMARK(BM_PrefixRange_TermDictionary)->Unit(benchmark::kMicrosecond);

void BM_PrefixRange_SSTable(benchmark::State& state) {
  const auto& dict = sstable_dict();
  run_prefix_ranges(state, [&](const std::string& p) { return count_prefix(dict, p); });
}
BENCHMARK(BM_PrefixRange_SSTable)->Unit(benchmark::kMicrosecond);

void BM_PrefixRange_SortedVector(benchmark::State& state) {
  const auto& v = terms();
  run_prefix_ranges(state, [&](const std::string& p) {
    const auto begin = std::lower_bound(v.begin(), v.end(), p);
    // The second search starts at begin, since successor(p) sorts after p.
    const auto end = std::lower_bound(begin, v.end(), successor(p));
    std::size_t n = 0;
    // Every term in [begin, end) starts with the non-empty prefix, so each one adds 1. The result
    // equals the range length that count_prefix returns.
    for (auto it = begin; it != end; ++it) n += it->size() > 0;
    return n;
  });
}
BENCHMARK(BM_PrefixRange_SortedVector)->Unit(benchmark::kMicrosecond);

}  // namespace
