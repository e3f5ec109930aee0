// Top-10 search over one in-memory segment of markdown notes: a rare, a
// medium and a common term, a two-term AND, a two-term OR of common words and
// a boolean mix, each evaluated three ways in the same run: block-max WAND
// (the collector's pruning loop), the plain threshold loop over the scorer
// (WAND off), and exhaustively (score every match, keep the best 10).
// Counters p50_us and p99_us are per-query latencies. The notes are the
// ".md" files under the folder named by CORVEL_BENCH_CORPUS, else a
// generated corpus of 38,000 notes (about 55 MB) with Zipf-distributed words.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "sarvik/collector/top_docs.hpp"
#include "sarvik/common/write.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"
#include "sarvik/postings/serializer.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/term/term_query.hpp"
#include "sarvik/schema/schema.hpp"
#include "sarvik/tokenizer/tokenizer_manager.hpp"

namespace {

namespace common = sarvik::common;
using sarvik::DocId;
using sarvik::Score;

const sarvik::Field kBody = sarvik::Field::from_field_id(0);

class MemoryFile final : public common::TerminatingWrite {
 public:
  explicit MemoryFile(std::shared_ptr<std::vector<std::uint8_t>> out) : out_(std::move(out)) {}
  common::IoResult<std::size_t> write(common::ByteSpan bytes) override {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  common::IoResult<void> flush() override { return {}; }
  common::IoResult<void> terminate_ref() override { return {}; }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> out_;
};

std::vector<std::string> load_notes() {
  std::vector<std::string> notes;
  if (const char* folder = std::getenv("CORVEL_BENCH_CORPUS")) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      notes.push_back(text.str());
    }
    if (!notes.empty()) return notes;
  }
  std::mt19937 rng(42);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 30000; ++i) {
    std::string word = "w";  // appended, not concatenated: g++ 12 warns falsely on "w" + text
    word += std::to_string(i);
    vocabulary.push_back(std::move(word));
  }
  // Zipf over ranks: rank r drawn with weight 1 / (r + 1).
  std::vector<double> weights(vocabulary.size());
  for (std::size_t r = 0; r < weights.size(); ++r) weights[r] = 1.0 / static_cast<double>(r + 1);
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  for (int n = 0; n < 38000; ++n) {
    std::string note;
    const std::size_t target = 300 + rng() % 2600;
    while (note.size() < target) note.append(vocabulary[pick(rng)]).append(" ");
    notes.push_back(std::move(note));
  }
  return notes;
}

class BenchSegment final : public sarvik::SegmentView {
 public:
  BenchSegment() {
    const std::vector<std::string> notes = load_notes();
    auto analyzer = sarvik::TokenizerManager::make_default().get("default");
    std::unordered_map<std::string, std::vector<std::pair<DocId, std::uint32_t>>> postings;
    std::vector<std::uint8_t> norms;
    std::uint64_t tokens = 0;
    for (DocId doc = 0; doc < notes.size(); ++doc) {
      std::unordered_map<std::string, std::uint32_t> tf;
      std::uint32_t length = 0;
      auto stream = analyzer->token_stream(notes[doc]);
      stream->process([&](const sarvik::Token& token) {
        ++tf[token.text];
        ++length;
      });
      for (auto& [term, n] : tf) postings[term].emplace_back(doc, n);
      norms.push_back(sarvik::length_to_fieldnorm_id(length));
      tokens += length;
    }
    max_doc_ = static_cast<std::uint32_t>(notes.size());
    norms_ = sarvik::FieldNormReader::for_bytes(common::OwnedBytes(norms));
    std::vector<std::pair<std::string, std::size_t>> by_df;
    std::map<std::string, std::vector<std::pair<DocId, std::uint32_t>>> sorted(postings.begin(), postings.end());
    for (const auto& [term, list] : sorted) by_df.emplace_back(term, list.size());
    std::sort(by_df.begin(), by_df.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    common_ = {by_df[0].first, by_df[1].first};
    medium_ = by_df[std::min<std::size_t>(by_df.size() - 1, 300)].first;
    rare_ = by_df[std::min<std::size_t>(by_df.size() - 1, 5000)].first;

    sarvik::SchemaBuilder builder;
    sarvik::TextOptions options;
    options.indexing = sarvik::TextFieldIndexing{sarvik::IndexRecordOption::WithFreqs, true, "default"};
    builder.add_field(sarvik::FieldEntry::new_text("body", options));
    schema_ = std::move(builder).build();
    auto terms = std::make_shared<std::vector<std::uint8_t>>();
    auto idx = std::make_shared<std::vector<std::uint8_t>>();
    auto pos = std::make_shared<std::vector<std::uint8_t>>();
    const auto writer = [](auto bytes) { return sarvik::make_write_ptr(std::make_unique<MemoryFile>(bytes)); };
    sarvik::InvertedIndexSerializer serializer(writer(terms), writer(idx), writer(pos), *schema_);
    auto field = serializer.new_field(kBody, tokens, norms_);
    for (const auto& [term, list] : sorted) {
      (void)field->new_term(common::ByteSpan(reinterpret_cast<const std::uint8_t*>(term.data()), term.size()),
                            static_cast<std::uint32_t>(list.size()), true);
      for (const auto& [doc, n] : list) field->write_doc(doc, n, {});
      (void)field->close_term();
    }
    (void)std::move(*field).close();
    (void)std::move(serializer).close();
    const auto sub = [](const auto& bytes) {
      return *sarvik::CompositeFile::open(common::FileSlice(*bytes))->open_read(kBody);
    };
    auto dictionary = sarvik::TermDictionary::open(sub(terms));
    reader_ = std::make_shared<const sarvik::InvertedIndexReader>(
        *sarvik::InvertedIndexReader::open(*dictionary, sub(idx), sub(pos), sarvik::IndexRecordOption::WithFreqs));
  }

  std::uint32_t max_doc() const override { return max_doc_; }
  const sarvik::AliveBitSet* alive_bitset() const override { return nullptr; }
  sarvik::Result<std::shared_ptr<const sarvik::InvertedIndexReader>> inverted_index(sarvik::Field) const override {
    return reader_;
  }
  sarvik::Result<std::optional<sarvik::FieldNormReader>> fieldnorm_reader(sarvik::Field) const override {
    return norms_;
  }

  std::uint32_t max_doc_ = 0;
  std::optional<sarvik::FieldNormReader> norms_;
  std::shared_ptr<const sarvik::InvertedIndexReader> reader_;
  std::optional<sarvik::Schema> schema_;
  std::vector<std::string> common_;
  std::string medium_;
  std::string rare_;
};

struct Index {
  std::shared_ptr<BenchSegment> segment = std::make_shared<BenchSegment>();
  sarvik::SearcherView searcher{*segment->schema_, {segment}};
};

Index& index() {
  static Index instance;
  return instance;
}

sarvik::QueryPtr term(const std::string& text) {
  return std::make_unique<sarvik::TermQuery>(sarvik::Term::from_field_text(kBody, text),
                                             sarvik::IndexRecordOption::WithFreqs);
}

sarvik::QueryPtr make_query(int kind) {
  const BenchSegment& s = *index().segment;
  using sarvik::Occur;
  std::vector<sarvik::BooleanQuery::Clause> clauses;
  switch (kind) {
    case 0: return term(s.rare_);
    case 1: return term(s.medium_);
    case 2: return term(s.common_[0]);
    case 3:
      clauses.emplace_back(Occur::Must, term(s.common_[0]));
      clauses.emplace_back(Occur::Must, term(s.medium_));
      break;
    case 4:
      clauses.emplace_back(Occur::Should, term(s.common_[0]));
      clauses.emplace_back(Occur::Should, term(s.common_[1]));
      break;
    default:
      clauses.emplace_back(Occur::Must, term(s.common_[0]));
      clauses.emplace_back(Occur::Should, term(s.medium_));
      clauses.emplace_back(Occur::MustNot, term(s.rare_));
  }
  return std::make_unique<sarvik::BooleanQuery>(std::move(clauses));
}

const char* kKinds[] = {"rare term", "medium term", "common term", "AND common+medium", "OR two common",
                        "+common medium -rare"};

enum class Mode { Wand, ThresholdLoop, Exhaustive };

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
      sarvik::pruning_scorer_loop(**scorer, std::numeric_limits<Score>::lowest(), [&](DocId d, Score s) {
        computer.push(s, d);
        return computer.threshold().value_or(std::numeric_limits<Score>::lowest());
      });
      hits = std::move(computer).into_sorted_vec().size();
    } else {
      std::vector<std::pair<Score, DocId>> all;
      (void)(*weight)->for_each(*idx.segment, [&](DocId d, Score s) { all.emplace_back(s, d); });
      const std::size_t k = std::min<std::size_t>(10, all.size());
      std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end(),
                        [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
      hits = k;
    }
    benchmark::DoNotOptimize(hits);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.SetLabel(kKinds[state.range(0)]);
}

void BM_Top10_Wand(benchmark::State& state) { run(state, Mode::Wand); }
void BM_Top10_ThresholdLoop(benchmark::State& state) { run(state, Mode::ThresholdLoop); }
void BM_Top10_Exhaustive(benchmark::State& state) { run(state, Mode::Exhaustive); }

BENCHMARK(BM_Top10_Wand)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Top10_ThresholdLoop)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Top10_Exhaustive)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
