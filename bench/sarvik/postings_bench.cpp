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

#include "sarvik/common/write.hpp"
#include "sarvik/directory/composite_file.hpp"
#include "sarvik/postings/inverted_index_reader.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/schema/field_entry.hpp"
#include "sarvik/schema/schema.hpp"

namespace {

namespace common = sarvik::common;
using Bytes = std::vector<std::uint8_t>;
using sarvik::IndexRecordOption;

constexpr std::uint32_t kDocs = 1'000'000;

class MemoryFile final : public common::TerminatingWrite {
 public:
  explicit MemoryFile(std::shared_ptr<Bytes> out) : out_(std::move(out)) {}
  common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  common::IoResult<void> flush() override { return {}; }
  common::IoResult<void> terminate_ref() override { return {}; }

 private:
  std::shared_ptr<Bytes> out_;
};

common::ByteSpan key(const char* k) { return {reinterpret_cast<const std::uint8_t*>(k), std::strlen(k)}; }

/// A field of `option` with "dense" (1M documents out of 1.5M, tf 1..4, one
/// position per occurrence) and "sparse" (10k documents spread over the same range).
struct Index {
  explicit Index(IndexRecordOption option) {
    sarvik::SchemaBuilder builder;
    sarvik::TextOptions text;
    text.indexing = sarvik::TextFieldIndexing{option, true, "default"};
    builder.add_field(sarvik::FieldEntry::new_text("body", text));
    auto terms = std::make_shared<Bytes>();
    auto postings = std::make_shared<Bytes>();
    auto positions = std::make_shared<Bytes>();
    sarvik::InvertedIndexSerializer serializer(
        sarvik::make_write_ptr(std::make_unique<MemoryFile>(terms)),
        sarvik::make_write_ptr(std::make_unique<MemoryFile>(postings)),
        sarvik::make_write_ptr(std::make_unique<MemoryFile>(positions)), std::move(builder).build());
    auto field = serializer.new_field(sarvik::Field::from_field_id(0), 0, std::nullopt);
    std::mt19937 rng(5);
    (void)field->new_term(key("dense"), kDocs, true);
    std::vector<std::uint32_t> deltas;
    sarvik::DocId doc = 0;
    for (std::uint32_t i = 0; i < kDocs; ++i) {
      doc += 1 + (rng() % 2 == 0 ? 1 : 0);
      const std::uint32_t tf = 1 + rng() % 4;
      deltas.assign(tf, 1 + rng() % 20);
      field->write_doc(doc, tf, deltas);
    }
    (void)field->close_term();
    (void)field->new_term(key("sparse"), 10'000, true);
    for (sarvik::DocId d = 0; d < 10'000; ++d) {
      deltas.assign(1, 3);
      field->write_doc(d * 150 + 7, 1, deltas);
    }
    (void)field->close_term();
    (void)std::move(*field).close();
    (void)std::move(serializer).close();
    auto sub = [](const std::shared_ptr<Bytes>& file) {
      return *sarvik::CompositeFile::open(common::FileSlice(*file))->open_read(sarvik::Field::from_field_id(0));
    };
    reader.emplace(*sarvik::InvertedIndexReader::open(*sarvik::TermDictionary::open(sub(terms)), sub(postings),
                                                      sub(positions), option));
    dense_info = reader->terms().get(key("dense"))->value();
    sparse_info = reader->terms().get(key("sparse"))->value();
  }
  std::optional<sarvik::InvertedIndexReader> reader;
  sarvik::TermInfo dense_info;
  sarvik::TermInfo sparse_info;
};

const Index& index_of(IndexRecordOption option) {
  static Index basic(IndexRecordOption::Basic);
  static Index freq(IndexRecordOption::WithFreqs);
  static Index pos(IndexRecordOption::WithFreqsAndPositions);
  return option == IndexRecordOption::Basic ? basic : option == IndexRecordOption::WithFreqs ? freq : pos;
}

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
  std::vector<std::uint8_t> src(len, 1);
  std::vector<std::uint8_t> dst(len);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), len);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(len);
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
