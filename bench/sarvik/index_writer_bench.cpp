// The index writer indexing a folder's markdown notes (or, without a folder,
// the generated 50 MB corpus) and committing, with 1 and 3 workers under the
// search server's 50,000,000-byte budget and with 8 workers of 15,000,000
// bytes each; beside the single-thread floor of the same run: reading the
// same notes, splitting them into lower-cased words and counting them. Both
// read the notes' files inside the timed loop when a folder is given.
//
//   bench_sarvik --benchmark_filter=IndexWriter [--corpus=<folder>]
//
// Counters: docs and input bytes per second, segments produced, merges run,
// the process's peak resident size and its ratio to the corpus size.

#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/indexer/index_writer.hpp"

namespace {

using sarvik_bench::Note;

// The `--corpus=<folder>` argument of this process (the benchmark binary's
// own main takes it off before the benchmark library sees it).
std::filesystem::path corpus_folder() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (std::size_t pos = 0; pos < all.size();) {
    const std::size_t end = all.find('\0', pos);
    const std::string arg = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (arg.starts_with("--corpus=")) return arg.substr(9);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return {};
}

std::vector<std::filesystem::path> note_paths(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, ec)) {
    if (entry.is_regular_file(ec) && entry.path().extension() == ".md") paths.push_back(entry.path());
  }
  return paths;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// 50 MB of notes of about 4 KB drawn Zipf-like from 20,000 made-up words.
std::vector<Note> generate_notes() {
  std::mt19937_64 rng(7);
  const std::vector<std::string> vocabulary = sarvik_bench::made_up_words(rng);
  auto pick = sarvik_bench::zipf_ranks(vocabulary.size());
  std::vector<Note> notes;
  std::size_t total = 0;
  while (total < 50'000'000) {
    Note note{"notes/" + std::to_string(notes.size()) + ".md", "# "};
    while (note.content.size() < 4000) {
      const int sentence = 5 + static_cast<int>(rng() % 15);
      for (int w = 0; w < sentence; ++w) {
        note.content += vocabulary[pick(rng)];
        note.content += w + 1 == sentence ? ". " : " ";
      }
    }
    total += note.content.size();
    notes.push_back(std::move(note));
  }
  return notes;
}

// The corpus: the folder's paths (read in the timed loops) or generated notes.
struct Corpus {
  std::vector<std::filesystem::path> paths;
  std::vector<Note> generated;
  std::size_t bytes = 0;

  [[nodiscard]] std::size_t size() const { return paths.empty() ? generated.size() : paths.size(); }
  [[nodiscard]] Note note(std::size_t i) const {
    if (paths.empty()) return generated[i];
    return {paths[i].string(), read_file(paths[i])};
  }
};

const Corpus& corpus() {
  static const Corpus loaded = [] {
    Corpus c;
    const std::filesystem::path folder = corpus_folder();
    if (folder.empty()) {
      c.generated = generate_notes();
      for (const Note& note : c.generated) c.bytes += note.path.size() + note.content.size();
    } else {
      c.paths = note_paths(folder);
      std::error_code ec;
      for (const auto& path : c.paths) c.bytes += path.string().size() + std::filesystem::file_size(path, ec);
    }
    return c;
  }();
  return loaded;
}

sarvik::Schema notes_schema() {
  sarvik::SchemaBuilder builder;
  builder.add_field(sarvik::FieldEntry::new_text("path", sarvik::FULL_TEXT | sarvik::STORE_VALUE));
  builder.add_field(sarvik::FieldEntry::new_text("content", sarvik::FULL_TEXT | sarvik::STORE_VALUE));
  builder.add_field(sarvik::FieldEntry::new_text("tags", sarvik::FULL_TEXT | sarvik::STORE_VALUE));
  return std::move(builder).build();
}

using sarvik_bench::peak_rss_bytes;

void set_rates(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().bytes));
}

// Args: number of workers, budget per worker in bytes.
void BM_IndexWriterCommit(benchmark::State& state) {
  const Corpus& notes = corpus();
  const auto threads = static_cast<std::size_t>(state.range(0));
  const auto budget = static_cast<std::size_t>(state.range(1));
  double segments = 0;
  double merges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = std::filesystem::temp_directory_path() / ("sarvik-writer-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto index = sarvik::Index::create_in_dir(folder, notes_schema());
    if (!index) std::abort();
    state.ResumeTiming();
    {
      auto lock = index->directory().acquire_lock(sarvik::INDEX_WRITER_LOCK);
      if (!lock) std::abort();
      auto writer = sarvik::IndexWriter::create(*index, threads, budget, std::move(*lock));
      if (!writer) std::abort();
      for (std::size_t i = 0; i < notes.size(); ++i) {
        Note note = notes.note(i);
        sarvik::SarvikDocument doc;
        doc.push_value(sarvik::Field::from_field_id(0), sarvik::OwnedValue::from(std::move(note.path)));
        doc.push_value(sarvik::Field::from_field_id(1), sarvik::OwnedValue::from(std::move(note.content)));
        if (!writer->add_document(std::move(doc))) std::abort();
      }
      if (!writer->commit()) std::abort();
      segments = static_cast<double>(writer->segments_produced());
      merges = static_cast<double>(writer->segment_updater().merges_started());
    }
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  set_rates(state);
  state.counters["segments"] = segments;
  state.counters["merges"] = merges;
  state.counters["peak_rss_MB"] = peak_rss_bytes() / 1e6;
  state.counters["peak_rss_per_corpus"] = peak_rss_bytes() / static_cast<double>(corpus().bytes);
}
BENCHMARK(BM_IndexWriterCommit)
    ->Args({1, 50'000'000})
    ->Args({3, 16'666'666})
    ->Args({8, 15'000'000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

/// The floor: read the notes, split into lower-cased words, count them.
void BM_IndexWriterFloor(benchmark::State& state) {
  const Corpus& notes = corpus();
  for (auto _ : state) {
    std::unordered_map<std::string, std::uint32_t> counts;
    std::string word;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const Note note = notes.note(i);
      for (const std::string* text : {&note.path, &note.content}) sarvik_bench::count_words(*text, counts, word);
    }
    benchmark::DoNotOptimize(counts.size());
  }
  set_rates(state);
}
BENCHMARK(BM_IndexWriterFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
