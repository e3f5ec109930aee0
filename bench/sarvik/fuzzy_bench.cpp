// Fuzzy term matching over a term dictionary of 250,000 terms from English
// text (the words of the system's license texts and compounds of the most
// frequent ones): the Levenshtein DFA driving the dictionary stream beside a
// brute-force edit-distance scan of the same sorted terms, in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_util.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/levenshtein/levenshtein_dfa.hpp"
#include "sarvik/query/fuzzy/fuzzy_query.hpp"
#include "sarvik/termdict/term_dictionary.hpp"

namespace {

namespace common = sarvik::common;

constexpr std::size_t kCompoundWords = 500;

const std::vector<std::string>& terms() {
  static const std::vector<std::string> kTerms =
      sarvik_bench::with_compounds(sarvik_bench::license_words(), kCompoundWords);
  return kTerms;
}

const sarvik::TermDictionary& termdict() {
  static const sarvik::TermDictionary kDict = [] {
    common::VecWriter out;
    auto builder = sarvik::TermDictionaryBuilder::create(out);
    const auto& ts = terms();
    // Terms are inserted in the sorted, duplicate-free order that `with_compounds` returns.
    for (std::size_t i = 0; i < ts.size(); ++i) {
      (void)builder->insert_term(ts[i]);
      (void)builder->insert_term_info(sarvik::TermInfo{1, {i, i + 1}, {0, 0}});
    }
    (void)std::move(*builder).finish();
    std::vector<std::uint8_t> bytes = out.take();
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    return *sarvik::TermDictionary::open(common::FileSlice(std::move(bytes)));
  }();
  return kDict;
}

const char* const kQueries[] = {"licence", "sofware", "distribtion", "warranty", "permision", "copyrigt"};

// One-row Levenshtein distance with unit cost for insertion, deletion and substitution and none
// for transposition; `row[j]` holds the distance from the first `i` bytes of `a` to the first `j`
// of `b`. For example, "sofware" against "software" yields 1, one insertion.
unsigned edit_distance(std::string_view a, std::string_view b, std::vector<unsigned>& row) {
  row.resize(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<unsigned>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    unsigned diag = row[0];
    row[0] = static_cast<unsigned>(i);
    // `diag` carries the previous row's `row[j - 1]`, and `up` saves the previous row's `row[j]`
    // before it is overwritten, so that it becomes the next `diag`.
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const unsigned up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0u : 1u)});
      diag = up;
    }
  }
  // `row` is the caller's scratch, reused across calls so that no vector is allocated per term.
  return row[b.size()];
}

void BM_Fuzzy_Dfa(benchmark::State& state) {
  const auto distance = static_cast<std::uint8_t>(state.range(0));
  const auto& dict = termdict();
  std::size_t q = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    // The queries are taken in turn across iterations, in the same order as in the brute-force
    // benchmark.
    const char* text = kQueries[q++ % std::size(kQueries)];
    // Getting the builder and building the DFA happen inside the timed loop, so each iteration
    // pays for them as well as for the dictionary stream.
    const auto& builder = sarvik::levenshtein_builder(distance, false);
    const sarvik::DfaWrapper dfa(builder.build_dfa(*sarvik::levenshtein::decode_utf8(text)));
    auto stream = dict.search(dfa).into_stream();
    while (stream->advance()) ++found;
  }
  // `found` accumulates over all iterations and is kept alive only after the loop ends.
  benchmark::DoNotOptimize(found);
  state.counters["terms"] = static_cast<double>(terms().size());
}
BENCHMARK(BM_Fuzzy_Dfa)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_Fuzzy_BruteForce(benchmark::State& state) {
  const auto distance = static_cast<unsigned>(state.range(0));
  const auto& ts = terms();
  std::vector<unsigned> row;
  std::size_t q = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const std::string_view text = kQueries[q++ % std::size(kQueries)];
    // Every term is compared with the query on each iteration, with no pruning by prefix or
    // length, and a term counts as a match when its distance is within the argument.
    for (const std::string& t : ts) {
      if (edit_distance(text, t, row) <= distance) ++found;
    }
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_Fuzzy_BruteForce)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

