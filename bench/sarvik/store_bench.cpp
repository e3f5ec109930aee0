// Document store: writing 100k small markdown notes (LZ4 in place, LZ4 on the
// compressor thread, uncompressed) beside LZ4 compressing the same bytes in
// one call, and random reads by doc id with a cold cache (no cache: every
// read decompresses its block) and a warm one (every block cached), LZ4 and
// uncompressed. Compare the figures of one run; "ratio" is raw / stored bytes.

#include <lz4.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.hpp"
#include "sarvik/common/file_slice.hpp"
#include "sarvik/schema/document/codec.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/store/store_reader.hpp"
#include "sarvik/store/store_writer.hpp"

namespace {

namespace common = sarvik::common;
using sarvik::Compressor;

constexpr std::size_t kNumDocs = 100'000;
constexpr std::size_t kBlockSize = 16'384;

/// A note of 150 to 900 bytes: a heading, paragraphs of common words, links
/// and tags, as the search server stores them (path, content, tags).
sarvik::SarvikDocument make_note(std::mt19937& rng, const sarvik::Schema& schema, std::size_t i) {
  static const std::vector<std::string_view> words = {
      "the",    "of",      "and",     "to",       "a",        "in",      "is",       "that",    "for",
      "it",     "as",      "with",    "be",       "on",       "not",     "this",     "are",     "from",
      "search", "index",   "notes",   "markdown", "document", "project", "meeting",  "summary", "tokenizer",
      "review", "release", "backlog", "question", "research", "weekly",  "decision", "draft",   "TODO"};
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::string content = "# ";
  content.append(words[pick(rng)]).append(" ").append(words[pick(rng)]).append("\n\n");
  const std::size_t target = 150 + rng() % 750;
  while (content.size() < target) {
    switch (rng() % 12) {
      case 0: content.append("[[note ").append(std::to_string(rng() % kNumDocs)).append("]] "); break;
      case 1: content.append("#").append(words[pick(rng)]).append(" "); break;
      case 2: content += "\n- "; break;
      case 3: content += ".\n\n"; break;
      default: content.append(words[pick(rng)]).append(" ");
    }
  }
  sarvik::SarvikDocument doc;
  doc.push_value(schema.get_field("path").value(), sarvik::OwnedValue::from("notes/" + std::to_string(i) + ".md"));
  doc.push_value(schema.get_field("content").value(), sarvik::OwnedValue::from(std::move(content)));
  doc.push_value(schema.get_field("tags").value(), sarvik::OwnedValue::from(std::string(words[pick(rng)])));
  return doc;
}

/// The 100k notes in the binary document codec.
const std::vector<std::vector<std::uint8_t>>& encoded_notes() {
  static const auto notes = [] {
    sarvik::SchemaBuilder builder;
    for (const char* name : {"path", "content", "tags"}) {
      builder.add_field(sarvik::FieldEntry::new_text(name, sarvik::FULL_TEXT | sarvik::STORE_VALUE));
    }
    const sarvik::Schema schema = std::move(builder).build();
    std::mt19937 rng(7);
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(kNumDocs);
    for (std::size_t i = 0; i < kNumDocs; ++i) {
      std::vector<std::uint8_t> bytes;
      sarvik::BinaryDocumentSerializer serializer(bytes, schema);
      if (!serializer.serialize_doc(make_note(rng, schema, i))) std::abort();
      out.push_back(std::move(bytes));
    }
    return out;
  }();
  return notes;
}

std::size_t raw_bytes() {
  std::size_t total = 0;
  for (const auto& n : encoded_notes()) total += n.size();
  return total;
}

std::vector<std::uint8_t> write_store(Compressor compressor, bool thread) {
  std::vector<std::uint8_t> out;
  out.reserve(raw_bytes() + raw_bytes() / 8);
  auto writer =
      sarvik::StoreWriter::create(std::make_unique<sarvik_bench::MemoryFile>(&out), compressor, kBlockSize, thread);
  if (!writer) std::abort();
  for (const auto& note : encoded_notes()) {
    if (!writer->store_bytes(note)) std::abort();
  }
  if (!std::move(*writer).close()) std::abort();
  return out;
}

void BM_StoreWrite(benchmark::State& state, Compressor compressor, bool thread) {
  const std::size_t raw = raw_bytes();
  std::size_t stored = 0;
  for (auto _ : state) {
    auto out = write_store(compressor, thread);
    stored = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw));
  state.counters["ratio"] = static_cast<double>(raw) / static_cast<double>(stored);
}
BENCHMARK_CAPTURE(BM_StoreWrite, lz4_in_place, Compressor::Lz4, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StoreWrite, lz4_thread, Compressor::Lz4, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StoreWrite, none_in_place, Compressor::None, false)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline of the write target: LZ4 over the same bytes, one call.
void BM_Lz4OneCall(benchmark::State& state) {
  std::vector<char> all;
  for (const auto& n : encoded_notes()) all.insert(all.end(), n.begin(), n.end());
  std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(all.size()))));
  int written = 0;
  for (auto _ : state) {
    written = LZ4_compress_default(all.data(), out.data(), static_cast<int>(all.size()), static_cast<int>(out.size()));
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
  state.counters["ratio"] = static_cast<double>(all.size()) / written;
}
BENCHMARK(BM_Lz4OneCall)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<std::uint8_t>& stored(Compressor compressor) {
  static const auto lz4 = write_store(Compressor::Lz4, false);
  static const auto none = write_store(Compressor::None, false);
  return compressor == Compressor::Lz4 ? lz4 : none;
}

// Random documents by id. Cold: no cache, every read fetches and decompresses
// its block. Warm: a cache holding every block, filled before timing.
void BM_StoreRandomRead(benchmark::State& state, Compressor compressor, bool warm) {
  const auto& bytes = stored(compressor);
  auto probe = sarvik::StoreReader::open(common::FileSlice(bytes), 0);
  std::size_t num_blocks = 0;
  for ([[maybe_unused]] const auto& c : probe->checkpoints()) ++num_blocks;
  auto reader = sarvik::StoreReader::open(common::FileSlice(bytes), warm ? num_blocks : 0);
  if (!reader) std::abort();
  if (warm) {
    for (sarvik::DocId d = 0; d < kNumDocs; ++d) benchmark::DoNotOptimize(reader->get_document_bytes(d));
  }
  std::mt19937 rng(11);
  std::vector<sarvik::DocId> ids(4096);
  for (auto& id : ids) id = rng() % kNumDocs;
  std::size_t i = 0;
  std::size_t read = 0;
  for (auto _ : state) {
    auto doc = reader->get_document_bytes(ids[i++ & 4095]);
    read += doc->len();
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(read));
}
BENCHMARK_CAPTURE(BM_StoreRandomRead, lz4_cold, Compressor::Lz4, false);
BENCHMARK_CAPTURE(BM_StoreRandomRead, lz4_warm, Compressor::Lz4, true);
BENCHMARK_CAPTURE(BM_StoreRandomRead, none_cold, Compressor::None, false);
BENCHMARK_CAPTURE(BM_StoreRandomRead, none_warm, Compressor::None, true);

}  // namespace
