// Top-10 search over one in-memory segment of markdown notes: a rare, a
// medium and a common term, a two-term AND, a two-term OR of common words and
// a boolean mix, each evaluated three ways in the same run: block-max WAND
// (the collector's pruning loop), the plain threshold loop over the scorer
// (WAND off), and exhaustively (score every match, keep the best 10).
// Counters p50_us and p99_us are per-query latencies. The notes are the
// ".md" files under the folder named by CORVEL_BENCH_CORPUS, else a
// generated corpus of 38,000 notes (about 55 MB) with Zipf-distributed words.
//
// Wide queries: an OR of 10, 100, 1,000 and 10,000 distinct terms (spread
// evenly over the terms ranked by document frequency) and the most common
// word repeated 10,000 times, top-10 by the collector's pruning loop beside
// the exhaustive union of the same query; each iteration builds the weight
// too. BM_WideText runs the repeated word from query text through the parser.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "body_segment.hpp"
#include "sarvik/collector/top_docs.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/query_parser/query_parser.hpp"
#include "sarvik/query/search_query_factory.hpp"
#include "sarvik/query/term/term_query.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"

namespace {

namespace common = sarvik::common;
using sarvik::DocId;
using sarvik::Score;

using sarvik_bench::body_term_query;
using sarvik_bench::kBody;

// Tokenizes every note with the "default" analyzer, writes a frequencies-only body field of
// (document, term frequency) postings, and ranks terms by document frequency to pick the words the
// queries use.
class BenchSegment final : public sarvik_bench::BodySegment {
 public:
  BenchSegment() {
    const std::vector<std::string> notes = sarvik_bench::load_notes();
    auto analyzer = sarvik::TokenizerManager::make_default().get("default");
    // Per term, (document, frequency) pairs; documents are visited in ascending order, so each
    // list is already sorted by document.
    std::unordered_map<std::string, std::vector<std::pair<DocId, std::uint32_t>>> postings;
    std::vector<std::uint8_t> norms;
    std::uint64_t tokens = 0;
    for (DocId doc = 0; doc < notes.size(); ++doc) {
      // Counts within one note, so each term gets one pair per note that holds it.
      std::unordered_map<std::string, std::uint32_t> tf;
      std::uint32_t length = 0;
      auto stream = analyzer->token_stream(notes[doc]);
      stream->process([&](const sarvik::Token& token) {
        ++tf[token.text];
        ++length;
      });
      for (auto& [term, n] : tf) postings[term].emplace_back(doc, n);
      // One norm byte per note, in document order, from its token count.
      norms.push_back(sarvik::length_to_fieldnorm_id(length));
      tokens += length;
    }
    max_doc_ = static_cast<std::uint32_t>(notes.size());
    norms_ = sarvik::FieldNormReader::for_bytes(common::OwnedBytes(norms));
    std::vector<std::pair<std::string, std::size_t>> by_df;
    // An ordered map gives the terms in byte order for writing; by_df is built from it.
    std::map<std::string, std::vector<std::pair<DocId, std::uint32_t>>> sorted(postings.begin(), postings.end());
    for (const auto& [term, list] : sorted) by_df.emplace_back(term, list.size());
    // Orders by document frequency, highest first; std::sort is not stable, so the order among
    // terms of equal frequency is unspecified.
    std::sort(by_df.begin(), by_df.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // The two most frequent terms; the vocabulary must hold at least two.
    common_ = {by_df[0].first, by_df[1].first};
    // Ranks 300 and 5000, clamped to the last term: with 200 terms, both medium_ and rare_ are
    // rank 199, the same word.
    medium_ = by_df[std::min<std::size_t>(by_df.size() - 1, 300)].first;
    rare_ = by_df[std::min<std::size_t>(by_df.size() - 1, 5000)].first;
    for (const auto& [t, df] : by_df) by_rank_.push_back(t);

    // Positions are not indexed, so each document is written with an empty list of gaps.
    open(sarvik::IndexRecordOption::WithFreqs, tokens, [&](sarvik::FieldSerializer& field) {
      for (const auto& [term, list] : sorted) {
        (void)field.new_term(common::ByteSpan(reinterpret_cast<const std::uint8_t*>(term.data()), term.size()),
                             static_cast<std::uint32_t>(list.size()), true);
        for (const auto& [doc, n] : list) field.write_doc(doc, n, {});
        (void)field.close_term();
      }
    });
  }

  std::vector<std::string> common_;
  std::string medium_;
  std::string rare_;
  std::vector<std::string> by_rank_;  // every term, most documents first
};

using Index = sarvik_bench::SegmentSearcher<BenchSegment>;

// Built on first call and shared by every benchmark in this file, so the first benchmark to run
// pays the tokenizing outside its timed loop.
Index& index() {
  static Index instance;
  return instance;
}

// Kinds 0 to 2 are single term queries returned directly; 3 and up build a BooleanQuery, and any
// kind above 4 is the +common medium -rare mix.
sarvik::QueryPtr make_query(int kind) {
  const BenchSegment& s = *index().segment;
  using sarvik::Occur;
  std::vector<sarvik::BooleanQuery::Clause> clauses;
  switch (kind) {
    case 0: return body_term_query(s.rare_);
    case 1: return body_term_query(s.medium_);
    case 2: return body_term_query(s.common_[0]);
    case 3:
      clauses.emplace_back(Occur::Must, body_term_query(s.common_[0]));
      clauses.emplace_back(Occur::Must, body_term_query(s.medium_));
      break;
    case 4:
      clauses.emplace_back(Occur::Should, body_term_query(s.common_[0]));
      clauses.emplace_back(Occur::Should, body_term_query(s.common_[1]));
      break;
    default:
      clauses.emplace_back(Occur::Must, body_term_query(s.common_[0]));
      clauses.emplace_back(Occur::Should, body_term_query(s.medium_));
      clauses.emplace_back(Occur::MustNot, body_term_query(s.rare_));
  }
  return std::make_unique<sarvik::BooleanQuery>(std::move(clauses));
}

// Labels are indexed by the same kind as make_query, so both must keep the order 0 to 5.
const char* kKinds[] = {"rare term", "medium term", "common term", "AND common+medium", "OR two common",
                        "+common medium -rare"};

enum class Mode { Wand, ThresholdLoop, Exhaustive };

// The weight is built once before timing, so only collection is measured; the three modes share
// the query, weight and segment, so their latencies differ only by the loop.
void run(benchmark::State& state, Mode mode) {
  Index& idx = index();
  const auto query = make_query(static_cast<int>(state.range(0)));
  auto weight = query->weight(sarvik::ScoringMode::enabled(idx.searcher, idx.searcher));
  auto top = sarvik::TopDocs::with_limit(10);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t hits = 0;
    if (mode == Mode::Wand) {
      hits = top->collect_segment(**weight, 0, *idx.segment)->size();
    } else if (mode == Mode::ThresholdLoop) {
      sarvik::TopNComputer<DocId> computer(10, 20);
      auto scorer = (*weight)->scorer(*idx.segment, 1.0f);
      // The loop starts with no bound; after each push the callback returns the computer's
      // threshold, or lowest while it has none, as the new bound a document must beat.
      sarvik::pruning_scorer_loop(**scorer, std::numeric_limits<Score>::lowest(), [&](DocId d, Score s) {
        computer.push(s, d);
        return computer.threshold().value_or(std::numeric_limits<Score>::lowest());
      });
      hits = std::move(computer).into_sorted_vec().size();
    } else {
      // Every match is scored and kept, so this cost grows with the number of matches, not with
      // 10.
      std::vector<std::pair<Score, DocId>> all;
      (void)(*weight)->for_each(*idx.segment, [&](DocId d, Score s) { all.emplace_back(s, d); });
      // k is at most 10, and 0 when nothing matches, so partial_sort never runs past the end.
      const std::size_t k = std::min<std::size_t>(10, all.size());
      // Higher score comes first and equal scores go by smaller document id, so the top k is
      // deterministic.
      std::partial_sort(
          all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end(),
          [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
      hits = k;
    }
    benchmark::DoNotOptimize(hits);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  sarvik_bench::set_latency_counters(state, micros);
  state.SetLabel(kKinds[state.range(0)]);
}

void BM_Top10_Wand(benchmark::State& state) { run(state, Mode::Wand); }
void BM_Top10_ThresholdLoop(benchmark::State& state) { run(state, Mode::ThresholdLoop); }
void BM_Top10_Exhaustive(benchmark::State& state) { run(state, Mode::Exhaustive); }

BENCHMARK(BM_Top10_Wand)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Top10_ThresholdLoop)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Top10_Exhaustive)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

constexpr std::size_t kWidths[] = {10, 100, 1'000, 10'000};
constexpr std::size_t kRepeats = 10'000;

// Wide kinds 0-3: an OR of kWidths[kind] distinct terms; 4: the most common
// term kRepeats times.
sarvik::QueryPtr wide_query(std::size_t kind) {
  const BenchSegment& s = *index().segment;
  std::vector<sarvik::BooleanQuery::Clause> clauses;
  if (kind < std::size(kWidths)) {
    // Clamped so that a vocabulary smaller than the width still gives one clause per term.
    const std::size_t width = std::min(kWidths[kind], s.by_rank_.size());
    for (std::size_t i = 0; i < width; ++i) {
      // i × size / width spreads the picks over all ranks: 30,000 terms at width 100 take ranks 0,
      // 300, 600, ... 29,700; no index reaches size, since i < width.
      clauses.emplace_back(sarvik::Occur::Should, body_term_query(s.by_rank_[i * s.by_rank_.size() / width]));
    }
  } else {
    // The same term query repeated, so the query holds 10,000 clauses over one posting list.
    for (std::size_t i = 0; i < kRepeats; ++i)
      clauses.emplace_back(sarvik::Occur::Should, body_term_query(s.common_[0]));
  }
  return std::make_unique<sarvik::BooleanQuery>(std::move(clauses));
}

std::string wide_label(std::size_t kind) {
  if (kind < std::size(kWidths)) return "OR of " + std::to_string(kWidths[kind]) + " terms";
  return "one term x " + std::to_string(kRepeats);
}

// Unlike run, the weight is built inside the timed region, so building it for a wide query is part
// of each latency.
void run_wide(benchmark::State& state, bool pruned) {
  Index& idx = index();
  const auto query = wide_query(static_cast<std::size_t>(state.range(0)));
  auto top = sarvik::TopDocs::with_limit(10);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto weight = query->weight(sarvik::ScoringMode::enabled(idx.searcher, idx.searcher));
    // A refused weight marks the benchmark failed; that iteration still records its time, with no
    // hits.
    if (!weight) state.SkipWithError("weight refused");
    std::size_t hits = 0;
    if (!weight) {
    } else if (pruned) {
      hits = top->collect_segment(**weight, 0, *idx.segment)->size();
    } else {
      // Every match is pushed with no threshold fed back to the scorer, giving the unpruned union
      // to compare against.
      sarvik::TopNComputer<DocId> computer(10, 20);
      (void)(*weight)->for_each(*idx.segment, [&](DocId d, Score s) { computer.push(s, d); });
      hits = std::move(computer).into_sorted_vec().size();
    }
    benchmark::DoNotOptimize(hits);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  sarvik_bench::set_latency_counters(state, micros);
  state.SetLabel(wide_label(static_cast<std::size_t>(state.range(0))));
}

void BM_WideTop10_Pruned(benchmark::State& state) { run_wide(state, true); }
void BM_WideTop10_Union(benchmark::State& state) { run_wide(state, false); }

BENCHMARK(BM_WideTop10_Pruned)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideTop10_Union)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The repeated word as query text: parse, weight and top-10, the way a
// server request runs it.
void BM_WideText(benchmark::State& state) {
  Index& idx = index();
  const BenchSegment& s = *idx.segment;
  std::string text;
  // The most common term followed by a space, 10,000 times, as one query text.
  for (std::size_t i = 0; i < kRepeats; ++i) text.append(s.common_[0]).push_back(' ');
  // The body field is the default field, so bare words search it.
  const sarvik::QueryParser parser(*s.schema_, {kBody}, sarvik::TokenizerManager::make_default());
  auto top = sarvik::TopDocs::with_limit(10);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A new factory each iteration, so parsing the text and building the query are both timed.
    sarvik::SearchQueryFactory factory;
    // The parse result is dereferenced without a check, so this text must parse.
    auto query = parser.parse_query(text, factory);
    auto weight = (*query)->weight(sarvik::ScoringMode::enabled(idx.searcher, idx.searcher));
    std::size_t hits = 0;
    // A refused weight leaves hits at 0 rather than failing the benchmark.
    if (weight) hits = top->collect_segment(**weight, 0, *idx.segment)->size();
    benchmark::DoNotOptimize(hits);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  sarvik_bench::set_latency_counters(state, micros);
  state.SetLabel("parsed: one term x " + std::to_string(kRepeats));
}
BENCHMARK(BM_WideText)->Unit(benchmark::kMillisecond);

}  // namespace
