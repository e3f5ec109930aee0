// Postings decoding: a 1M-document term read document by document without
// and with frequencies and positions, a block-by-block read, and a
// seek-heavy intersection of a dense and a sparse term; beside a memcpy of
// the term's postings bytes and one of the 1M decoded ids (the baselines the
// ratios are taken against).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "body_segment.hpp"

namespace {

namespace common = sarvik::common;
using sarvik::IndexRecordOption;

// Documents in the dense term; the decode benchmarks and the decoded-ids copy report docs/s as
// iterations times this number.
constexpr std::uint32_t kDocs = 1'000'000;

// Views a C string's bytes without the terminating zero, the key form that new_term and
// terms().get take here; the span points into the literal, which outlives it.
common::ByteSpan key(const char* k) { return {reinterpret_cast<const std::uint8_t*>(k), std::strlen(k)}; }

/// A field of `option` with "dense" (1M documents out of 1.5M, tf 1..4, one
/// position per occurrence) and "sparse" (10k documents spread over the same range).
struct Index {
  // Writes the two terms through write_body_index with the given option, then keeps the reader and
  // both terms' infos, which the benchmarks open postings from.
  explicit Index(IndexRecordOption option) {
    auto body = sarvik_bench::write_body_index(option, 0, std::nullopt, [](sarvik::FieldSerializer& field) {
      // The generator is seeded inside the writer, so each of the three indexes gets the same ids,
      // frequencies and position gaps, and only the record option differs.
      std::mt19937 rng(5);
      (void)field.new_term(key("dense"), kDocs, true);
      std::vector<std::uint32_t> deltas;
      sarvik::DocId doc = 0;
      for (std::uint32_t i = 0; i < kDocs; ++i) {
        // Each step adds 1, plus 1 more on an even draw, so ids strictly increase with gaps of 1
        // or 2 and start at 1 or 2; 1M steps end near 1.5M.
        doc += 1 + (rng() % 2 == 0 ? 1 : 0);
        const std::uint32_t tf = 1 + rng() % 4;
        // Makes tf copies of one gap drawn from 1..20, so all of a document's positions are evenly
        // spaced; each document takes three draws: its step, its tf and its gap.
        deltas.assign(tf, 1 + rng() % 20);
        field.write_doc(doc, tf, deltas);
      }
      (void)field.close_term();
      (void)field.new_term(key("sparse"), 10'000, true);
      // Ids run 7, 157, 307, ... up to 9,999 × 150 + 7 = 1,499,857, each with a single position
      // gap of 3.
      for (sarvik::DocId d = 0; d < 10'000; ++d) {
        deltas.assign(1, 3);
        field.write_doc(d * 150 + 7, 1, deltas);
      }
      (void)field.close_term();
    });
    reader.emplace(std::move(body.reader));
    // The infos hold each term's postings location; BM_MemcpyPostings takes its copy length from
    // dense_info.postings_range.
    dense_info = reader->terms().get(key("dense"))->value();
    sparse_info = reader->terms().get(key("sparse"))->value();
  }
  std::optional<sarvik::InvertedIndexReader> reader;
  sarvik::TermInfo dense_info;
  sarvik::TermInfo sparse_info;
};

// One lazily built static per option, so the first benchmark to ask pays the build outside its
// timed loop; any option other than Basic and WithFreqs gets the positions index.
const Index& index_of(IndexRecordOption option) {
  static Index basic(IndexRecordOption::Basic);
  static Index freq(IndexRecordOption::WithFreqs);
  static Index pos(IndexRecordOption::WithFreqsAndPositions);
  return option == IndexRecordOption::Basic ? basic : option == IndexRecordOption::WithFreqs ? freq : pos;
}

// kIsRate divides the total by elapsed seconds: 50 iterations over 1M documents in 2 s report 25M
// docs/s.
void set_per_doc(benchmark::State& state, double docs_per_iteration) {
  state.counters["docs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * docs_per_iteration, benchmark::Counter::kIsRate);
}

void BM_DecodeDocs(benchmark::State& state) {
  const auto option = static_cast<IndexRecordOption>(state.range(0));
  const Index& index = index_of(option);
  for (auto _ : state) {
    auto postings = *index.reader->read_postings_from_terminfo(index.dense_info, option);
    std::uint64_t sum = 0;
    for (sarvik::DocId d = postings.doc(); d != sarvik::DOC_ID_END; d = postings.advance()) {
      // The sum uses both the id and the frequency, so DoNotOptimize keeps the work of reading
      // each.
      sum += d + postings.term_frequency();
    }
    benchmark::DoNotOptimize(sum);
  }
  set_per_doc(state, kDocs);
}

void BM_DecodeDocsAndPositions(benchmark::State& state) {
  const Index& index = index_of(IndexRecordOption::WithFreqsAndPositions);
  std::vector<std::uint32_t> positions;
  for (auto _ : state) {
    auto postings = *index.reader->read_postings_from_terminfo(index.dense_info, IndexRecordOption::WithFreqsAndPositions);
    std::uint64_t sum = 0;
    for (sarvik::DocId d = postings.doc(); d != sarvik::DOC_ID_END; d = postings.advance()) {
      postings.positions(positions);
      // Every dense document has a tf of at least 1, so positions is never empty and back() is
      // valid.
      sum += d + positions.back();
    }
    benchmark::DoNotOptimize(sum);
  }
  set_per_doc(state, kDocs);
}

void BM_DecodeBlocks(benchmark::State& state) {
  const auto option = static_cast<IndexRecordOption>(state.range(0));
  const Index& index = index_of(option);
  for (auto _ : state) {
    auto blocks = *index.reader->read_block_postings_from_terminfo(index.dense_info, option);
    std::uint64_t sum = 0;
    while (!blocks.block_docs().empty()) {
      sum += blocks.block_docs().back() + blocks.block_freqs().size();
      blocks.next_block();
    }
    benchmark::DoNotOptimize(sum);
  }
  set_per_doc(state, kDocs);
}

// The baseline: copying the dense term's postings bytes.
void BM_MemcpyPostings(benchmark::State& state) {
  const auto option = static_cast<IndexRecordOption>(state.range(0));
  const Index& index = index_of(option);
  const std::size_t len = index.dense_info.postings_range.end - index.dense_info.postings_range.start;
  // The source holds ones, not the postings bytes; only the length is taken from the term.
  std::vector<std::uint8_t> src(len, 1);
  std::vector<std::uint8_t> dst(len);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), len);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(len);
  // Counting kDocs per copy puts this rate on the same scale as the decode rates.
  set_per_doc(state, kDocs);
}

// The other baseline: copying what decoding produces, 1M u32 document ids.
void BM_MemcpyDecoded(benchmark::State& state) {
  std::vector<std::uint32_t> src(kDocs, 1);
  std::vector<std::uint32_t> dst(kDocs);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kDocs * sizeof(std::uint32_t));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  set_per_doc(state, kDocs);
}

// Leapfrog intersection of the sparse and the dense term: seeks dominate.
void BM_IntersectSeek(benchmark::State& state) {
  const Index& index = index_of(IndexRecordOption::WithFreqs);
  std::size_t hits = 0;
  for (auto _ : state) {
    auto a = *index.reader->read_postings_from_terminfo(index.sparse_info, IndexRecordOption::WithFreqs);
    auto b = *index.reader->read_postings_from_terminfo(index.dense_info, IndexRecordOption::WithFreqs);
    hits = 0;
    sarvik::DocId d = a.doc();
    while (d != sarvik::DOC_ID_END) {
      // b seeks to the first dense id at or past d; a match counts and moves a on, otherwise a
      // seeks to e, so each list skips what the other rules out.
      const sarvik::DocId e = b.seek(d);
      if (e == d) {
        ++hits;
        d = a.advance();
      } else {
        d = a.seek(e);
      }
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = static_cast<double>(hits);
  set_per_doc(state, 10'000);
}

BENCHMARK(BM_DecodeDocs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDocsAndPositions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBlocks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPostings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyDecoded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectSeek)->Unit(benchmark::kMillisecond);

}  // namespace
