// Speed of the query grammar (text to user-input tree) on typical queries and
// on adversarial ones, beside a baseline that only scans the same bytes for
// blanks. The counters "per_query" and "per_byte" are seconds (SI suffixes:
// "1.5u" is 1.5 microseconds); linearity shows as a constant per_byte across
// sizes and as a constant ratio to the scan.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "sarvik/query_grammar/query_grammar.hpp"

namespace {

using sarvik::query_grammar::parse_query;

const std::vector<std::string>& typical_queries() {
  static const std::vector<std::string> queries = {
      "hello",
      "hello world",
      "\"meeting notes\"",
      "\"project summary\"~2",
      "title:search AND (index OR -draft)",
      "+markdown -todo tags:work",
      "content:[a TO m] tags:IN [work home]",
      "important^2 meeting 'weekly sync'*",
  };
  return queries;
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

std::string nested(std::size_t depth) {
  std::string out = repeated("(", depth);
  out.push_back('a');
  out += repeated(")", depth);
  return out;
}

/// The adversarial texts, by benchmark argument.
std::string adversarial(int kind, std::size_t n) {
  std::string out;
  switch (kind) {
    case 0: return nested(n);                                 // rejected past the nesting limit
    case 1:                                                   // nested within the limit
      out = repeated("(a ", n);
      out.push_back('b');
      out += repeated(")", n);
      return out;
    case 2: return repeated("word ", n);                      // many terms
    case 3: return repeated("word\t", n);                     // terms joined by tabs
    case 4:                                                   // a long quoted phrase
      out.push_back('"');
      out += repeated("long phrase ", n);
      out.push_back('"');
      return out;
    case 5:                                                   // a quote that never closes
      out.push_back('"');
      out += repeated("unclosed ", n);
      return out;
    case 6: return repeated("a AND b OR -c ", n);             // operators
    case 7:                                                   // an escaped field name
      out = repeated("\\:", n);
      out.append(":x");
      return out;
    default: return out;
  }
}

void BM_TypicalQueries(benchmark::State& state) {
  const auto& queries = typical_queries();
  for (auto _ : state) {
    for (const auto& query : queries) {
      auto tree = parse_query(query);
      benchmark::DoNotOptimize(tree);
    }
  }
  state.counters["per_query"] = benchmark::Counter(static_cast<double>(state.iterations() * queries.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypicalQueries);

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["per_query"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_byte"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Adversarial(benchmark::State& state) {
  const std::string text = adversarial(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto tree = parse_query(text);
    benchmark::DoNotOptimize(tree);
  }
  report(state, text.size());
}

/// The same texts scanned once for blanks: the floor any parser pays.
void BM_ScanBaseline(benchmark::State& state) {
  const std::string text = adversarial(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    std::size_t blanks = 0;
    for (const char c : text) blanks += (c == ' ' || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    benchmark::DoNotOptimize(blanks);
  }
  report(state, text.size());
}

void adversarial_args(benchmark::internal::Benchmark* bench) {
  bench->Args({0, 1'000})->Args({0, 100'000});
  bench->Args({1, 250});
  for (const int kind : {2, 3, 4, 5, 6, 7}) {
    bench->Args({kind, 1'000})->Args({kind, 10'000})->Args({kind, 100'000});
  }
}

BENCHMARK(BM_Adversarial)->Apply(adversarial_args);
BENCHMARK(BM_ScanBaseline)->Apply(adversarial_args);

}  // namespace
