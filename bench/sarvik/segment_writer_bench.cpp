// One segment writer indexing a folder's markdown notes (or, without a folder,
// a generated corpus of 50 MB of English-like text) into one segment, beside
// the floor of the same run: splitting the same texts into lower-cased words
// and counting them in a hash map. Both start from the texts in memory (the
// files are read once, before timing).
//
//   bench_sarvik --benchmark_filter=Segment [--corpus=<folder>]
//
// BM_SegmentWriter/0 uses the search server's schema (no fast field: its
// ".fast" file holds an empty columnar file); /1 adds two fast fields per
// note, its size (u64) and its folder (a whole-value text).
//
// Counters: docs and input bytes per second, the writer's peak `mem_usage`,
// the process's peak resident size, and segment bytes written per input byte.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.hpp"
#include "sarvik/index/index.hpp"
#include "sarvik/indexer/segment_writer.hpp"

namespace {

std::filesystem::path g_corpus_folder;

/// The search server's schema: three stored text fields with positions;
/// with `fast_fields`, then "size" (u64) and "folder" (text), fast only.
sarvik::Schema notes_schema(bool fast_fields) {
  sarvik::SchemaBuilder builder;
  builder.add_field(sarvik::FieldEntry::new_text("path", sarvik::FULL_TEXT | sarvik::STORE_VALUE));
  builder.add_field(sarvik::FieldEntry::new_text("content", sarvik::FULL_TEXT | sarvik::STORE_VALUE));
  builder.add_field(sarvik::FieldEntry::new_text("tags", sarvik::FULL_TEXT | sarvik::STORE_VALUE));
  if (fast_fields) {
    builder.add_field(sarvik::FieldEntry("size", sarvik::FieldType::u64(sarvik::NumericOptions{.fast = true})));
    sarvik::TextOptions folder;
    folder.fast = sarvik::FastFieldTextOptions::is_enabled(true);
    builder.add_field(sarvik::FieldEntry::new_text("folder", folder));
  }
  return std::move(builder).build();
}

using sarvik_bench::Note;

std::vector<Note> read_folder(const std::filesystem::path& folder) {
  std::vector<Note> notes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, ec)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != ".md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    notes.push_back({entry.path().string(), {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
  }
  return notes;
}

/// 50 MB of notes of about 4 KB: Zipf-like draws from a vocabulary of 20,000
/// made-up words, in sentences, paragraphs and headings.
std::vector<Note> generate_notes() {
  std::mt19937_64 rng(7);
  const std::vector<std::string> vocabulary = sarvik_bench::made_up_words(rng);
  auto pick = sarvik_bench::zipf_ranks(vocabulary.size());

  std::vector<Note> notes;
  std::size_t total = 0;
  while (total < 50'000'000) {
    Note note{"notes/" + std::to_string(notes.size()) + ".md", "# "};
    note.content += vocabulary[pick(rng)];
    note.content += "\n\n";
    while (note.content.size() < 4000) {
      const int sentence = 5 + static_cast<int>(rng() % 15);
      for (int w = 0; w < sentence; ++w) {
        std::string word = vocabulary[pick(rng)];
        if (w == 0) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        note.content += word;
        note.content += w + 1 == sentence ? ". " : " ";
      }
      if (rng() % 5 == 0) note.content += "\n\n";
    }
    total += note.content.size();
    notes.push_back(std::move(note));
  }
  return notes;
}

const std::vector<Note>& notes() {
  static const std::vector<Note> loaded = g_corpus_folder.empty() ? generate_notes() : read_folder(g_corpus_folder);
  return loaded;
}

std::size_t input_bytes() {
  std::size_t total = 0;
  for (const Note& note : notes()) total += note.path.size() + note.content.size();
  return total;
}

using sarvik_bench::peak_rss_bytes;

void set_rates(benchmark::State& state, std::size_t bytes) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * notes().size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_SegmentWriter(benchmark::State& state) {
  const bool fast_fields = state.range(0) != 0;
  const std::size_t bytes = input_bytes();
  std::size_t peak_mem_usage = 0;
  std::uintmax_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = std::filesystem::temp_directory_path() / ("sarvik-segment-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto index = sarvik::Index::create_in_dir(folder, notes_schema(fast_fields));
    if (!index) std::abort();
    state.ResumeTiming();

    sarvik::Segment segment = index->new_segment();
    auto writer = sarvik::SegmentWriter::for_segment(std::size_t{1} << 30, segment);
    if (!writer) std::abort();
    sarvik::Opstamp opstamp = 0;
    for (const Note& note : notes()) {
      sarvik::SarvikDocument doc;
      doc.push_value(sarvik::Field::from_field_id(0), sarvik::OwnedValue::from(note.path));
      doc.push_value(sarvik::Field::from_field_id(1), sarvik::OwnedValue::from(note.content));
      if (fast_fields) {
        doc.push_value(sarvik::Field::from_field_id(3), sarvik::OwnedValue::from_u64(note.content.size()));
        const std::size_t slash = note.path.rfind('/');
        doc.push_value(sarvik::Field::from_field_id(4),
                       sarvik::OwnedValue::from(slash == std::string::npos ? std::string() : note.path.substr(0, slash)));
      }
      if (!writer->add_document({opstamp++, std::move(doc)})) std::abort();
      if ((opstamp & 255) == 0) peak_mem_usage = std::max(peak_mem_usage, writer->mem_usage());
    }
    peak_mem_usage = std::max(peak_mem_usage, writer->mem_usage());
    if (!std::move(*writer).finalize()) std::abort();

    state.PauseTiming();
    written = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      if (file.path().filename().string().starts_with(segment.id().uuid_string())) written += file.file_size();
    }
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
  set_rates(state, bytes);
  state.counters["peak_mem_usage_MB"] = static_cast<double>(peak_mem_usage) / 1e6;
  state.counters["peak_rss_MB"] = peak_rss_bytes() / 1e6;
  state.counters["written_per_input_byte"] = static_cast<double>(written) / static_cast<double>(bytes);
}
BENCHMARK(BM_SegmentWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

/// The floor: lower-cased words (runs of ASCII letters and digits, and any
/// non-ASCII byte) counted in a hash map.
void BM_SegmentFloorWordCount(benchmark::State& state) {
  const std::size_t bytes = input_bytes();
  for (auto _ : state) {
    std::unordered_map<std::string, std::uint32_t> counts;
    std::string word;
    for (const Note& note : notes()) {
      for (const std::string* text : {&note.path, &note.content}) sarvik_bench::count_words(*text, counts, word);
    }
    benchmark::DoNotOptimize(counts.size());
  }
  set_rates(state, bytes);
}
BENCHMARK(BM_SegmentFloorWordCount)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

// Takes `--corpus=<folder>` off the command line, then runs the benchmarks.
int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--corpus=")) {
      g_corpus_folder = std::string(arg.substr(9));
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
