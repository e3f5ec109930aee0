// Top-10 phrase search over one in-memory segment of markdown notes indexed
// with positions: exact phrases of two and three words taken at consecutive
// frequency ranks (from rank 0, the most frequent words, which nearly every
// note holds; and from rank 100, common words held by about a fifth of the
// notes), evaluated by the phrase query (rarest term first, positions read only for
// documents holding every term) beside a naive baseline in the same run that
// intersects the terms' postings and checks every start position of the
// first term against the others' position lists. Counters p50_us and p99_us
// are per-query latencies; `hits` is the number of matching documents, equal
// for both ways. The notes are the ".md" files under the folder named by
// CORVEL_BENCH_CORPUS, else the generated corpus of the search benchmark
// (38,000 notes, about 55 MB, Zipf-distributed words).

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
#include "sarvik/query/phrase/phrase_query.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"

namespace {

namespace common = sarvik::common;
using sarvik::DocId;
using sarvik::Score;

using sarvik_bench::kBody;

class PositionsSegment final : public sarvik_bench::BodySegment {
 public:
  PositionsSegment() {
    const std::vector<std::string> notes = sarvik_bench::load_notes();
    auto analyzer = sarvik::TokenizerManager::make_default().get("default");
    // Per term, its (document, position) pairs in document then position order.
    std::unordered_map<std::string, std::vector<std::pair<DocId, std::uint32_t>>> occurrences;
    std::vector<std::uint8_t> norms;
    std::uint64_t tokens = 0;
    for (DocId doc = 0; doc < notes.size(); ++doc) {
      std::uint32_t position = 0;
      auto stream = analyzer->token_stream(notes[doc]);
      stream->process([&](const sarvik::Token& token) { occurrences[token.text].emplace_back(doc, position++); });
      norms.push_back(sarvik::length_to_fieldnorm_id(position));
      tokens += position;
    }
    max_doc_ = static_cast<std::uint32_t>(notes.size());
    norms_ = sarvik::FieldNormReader::for_bytes(common::OwnedBytes(norms));
    std::map<std::string, std::vector<std::pair<DocId, std::uint32_t>>> sorted;
    for (auto& [term, list] : occurrences) sorted.emplace(term, std::move(list));
    occurrences.clear();
    std::vector<std::pair<std::string, std::size_t>> by_count;
    for (const auto& [term, list] : sorted) by_count.emplace_back(term, list.size());
    std::sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t i = 0; i < kRanked && i < by_count.size(); ++i) by_rank_.push_back(by_count[i].first);

    open(sarvik::IndexRecordOption::WithFreqsAndPositions, tokens,
         [&](sarvik::FieldSerializer& field) { sarvik_bench::write_positioned_terms(field, sorted); });
  }

  static constexpr std::size_t kRanked = 200;
  std::vector<std::string> by_rank_;  // the most frequent words, most frequent first
};

using Index = sarvik_bench::SegmentSearcher<PositionsSegment>;

Index& index() {
  static Index instance;
  return instance;
}

// The phrase of the `words` words from frequency rank `rank` on.
std::vector<sarvik::Term> phrase_terms(const benchmark::State& state) {
  const auto words = static_cast<std::size_t>(state.range(0));
  const auto rank = static_cast<std::size_t>(state.range(1));
  std::vector<sarvik::Term> terms;
  for (std::size_t i = 0; i < words; ++i) {
    terms.push_back(sarvik::Term::from_field_text(kBody, index().segment->by_rank_.at(rank + i)));
  }
  return terms;
}

using Top = std::vector<sarvik::TopNComputer<DocId>::Entry>;

// Naive: leapfrog intersection of the postings, then for each common document
// every start position of the first term checked by binary search in the
// others' position lists; the phrase frequency is scored with BM25.
Top naive_top10(const std::vector<sarvik::Term>& terms, const sarvik::Bm25Weight& bm25, std::size_t& hits) {
  const Index& idx = index();
  std::vector<sarvik::SegmentPostings> postings;
  for (const auto& term : terms) {
    const auto info = idx.segment->reader_->terms().get(term.serialized_value_bytes());
    postings.push_back(*idx.segment->reader_->read_postings_from_terminfo(
        **info, sarvik::IndexRecordOption::WithFreqsAndPositions));
  }
  std::vector<std::vector<std::uint32_t>> positions(terms.size());
  sarvik::TopNComputer<DocId> top(10, 20);
  hits = 0;
  DocId doc = postings[0].doc();
  while (doc != sarvik::DOC_ID_END) {
    bool all = true;
    for (std::size_t i = 1; i < postings.size(); ++i) {
      const DocId at = postings[i].seek(doc);
      if (at != doc) {
        doc = postings[0].seek(at);
        all = false;
        break;
      }
    }
    if (!all) continue;
    for (std::size_t i = 0; i < postings.size(); ++i) postings[i].positions(positions[i]);
    std::uint32_t freq = 0;
    for (std::uint32_t start : positions[0]) {
      bool match = true;
      for (std::size_t i = 1; i < positions.size() && match; ++i) {
        match = std::binary_search(positions[i].begin(), positions[i].end(), start + static_cast<std::uint32_t>(i));
      }
      freq += match;
    }
    if (freq > 0) {
      ++hits;
      top.push(bm25.score(idx.segment->norms_->norm_id(doc), freq), doc);
    }
    doc = postings[0].advance();
  }
  return std::move(top).into_sorted_vec();
}

void record(benchmark::State& state, std::vector<double>& micros, std::size_t hits) {
  sarvik_bench::set_latency_counters(state, micros);
  state.counters["hits"] = static_cast<double>(hits);
  state.SetLabel(std::to_string(state.range(0)) + " words from rank " + std::to_string(state.range(1)));
}

void BM_PhraseTop10_PhraseQuery(benchmark::State& state) {
  Index& idx = index();
  const auto query = sarvik::PhraseQuery::from_terms(phrase_terms(state));
  auto weight = query.weight(sarvik::ScoringMode::enabled(idx.searcher, idx.searcher));
  auto top = sarvik::TopDocs::with_limit(10);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto found = top->collect_segment(**weight, 0, *idx.segment);
    benchmark::DoNotOptimize(found->size());
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  auto count = (*weight)->count(*idx.segment);
  record(state, micros, count.value_or(0));
}

void BM_PhraseTop10_NaivePositions(benchmark::State& state) {
  Index& idx = index();
  const auto terms = phrase_terms(state);
  const auto bm25 = sarvik::Bm25Weight::for_terms(idx.searcher, terms);
  std::vector<double> micros;
  std::size_t hits = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const Top top = naive_top10(terms, *bm25, hits);
    benchmark::DoNotOptimize(top.size());
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  record(state, micros, hits);
}

BENCHMARK(BM_PhraseTop10_PhraseQuery)->ArgsProduct({{2, 3}, {0, 100}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhraseTop10_NaivePositions)->ArgsProduct({{2, 3}, {0, 100}})->Unit(benchmark::kMicrosecond);

}  // namespace
