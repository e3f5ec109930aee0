// Memory and time of queries at the distinct-clause bound, by shape, over
// one in-memory segment indexed with positions: 80,000 short notes of 64
// words over 16,448 words (each word in about 311 notes, spread over the whole
// segment, so that unions keep their children across many windows) and one
// note of 16,448 tokens over 1,024 words for the phrases. The shapes: a flat
// list of words; 4 groups of words; 256 nested levels of words (the parser's
// deepest nesting); a phrase; a phrase followed by the prefix "c" (50
// expansions); groups of two words; a binary tree of groups of two (pairs of
// pairs of ... of words). Each is grown to the largest size that is served;
// argument 1 grows it by one more, and the query is refused.
//
// Counters: `n`, the shape's size (words, phrase terms, pairs or leaves);
// `clauses`, what the query counts; `peak_MB`, the growth of the process's
// peak resident size over building the weight and collecting the top 10
// (free heap released and the peak reset first, through Linux's
// /proc/self/clear_refs); `bytes_per_clause`, that growth over `clauses`;
// p50_us and p99_us per query.

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "body_segment.hpp"
#include "sarvik/collector/top_docs.hpp"
#include "sarvik/fieldnorm/fieldnorm_code.hpp"
#include "sarvik/query/boolean/boolean_query.hpp"
#include "sarvik/query/phrase/phrase_query.hpp"
#include "sarvik/query/phrase_prefix/phrase_prefix_query.hpp"
#include "sarvik/query/term/term_query.hpp"

namespace {

namespace common = sarvik::common;
using sarvik::DocId;
using sarvik_bench::body_term_query;
using sarvik_bench::kBody;

constexpr std::size_t kBound = sarvik::MAX_DISTINCT_CLAUSES;
constexpr std::size_t kWords = kBound + 64;
constexpr std::size_t kRunWords = 1024;
constexpr std::size_t kNotes = 80000;
constexpr std::size_t kNoteLength = 64;

// Appended, not concatenated: g++ 12 warns falsely on "w" + text.
std::string size_word(std::size_t i) {
  std::string word = "w";
  word += std::to_string(i);
  return word;
}
std::string size_run_word(std::size_t i) {
  std::string word = "c";
  word += std::to_string(i % kRunWords);
  return word;
}

class SizeSegment final : public sarvik_bench::BodySegment {
 public:
  SizeSegment() {
    // Per term, its (document, position) pairs in document then position order.
    std::map<std::string, std::vector<std::pair<DocId, std::uint32_t>>> occurrences;
    std::vector<std::uint8_t> norms;
    for (std::uint32_t p = 0; p < kWords; ++p) occurrences[size_run_word(p)].emplace_back(0, p);
    norms.push_back(sarvik::length_to_fieldnorm_id(kWords));
    for (DocId doc = 1; doc <= kNotes; ++doc) {
      for (std::uint32_t p = 0; p < kNoteLength; ++p) {
        occurrences[size_word((doc * kNoteLength + p) % kWords)].emplace_back(doc, p);
      }
      norms.push_back(sarvik::length_to_fieldnorm_id(kNoteLength));
    }
    max_doc_ = kNotes + 1;
    norms_ = sarvik::FieldNormReader::for_bytes(common::OwnedBytes(norms));
    open(sarvik::IndexRecordOption::WithFreqsAndPositions, kWords + kNotes * kNoteLength,
         [&](sarvik::FieldSerializer& field) { sarvik_bench::write_positioned_terms(field, occurrences); });
  }
};

using SizeIndex = sarvik_bench::SegmentSearcher<SizeSegment>;

SizeIndex& size_index() {
  static SizeIndex instance;
  return instance;
}

// Words first .. first + n - 1 as Should clauses, and `inner` after them.
sarvik::QueryPtr size_group(std::size_t first, std::size_t n, sarvik::QueryPtr inner = nullptr) {
  std::vector<sarvik::BooleanQuery::Clause> clauses;
  for (std::size_t i = first; i < first + n; ++i)
    clauses.emplace_back(sarvik::Occur::Should, body_term_query(size_word(i)));
  if (inner) clauses.emplace_back(sarvik::Occur::Should, std::move(inner));
  return std::make_unique<sarvik::BooleanQuery>(std::move(clauses));
}

sarvik::PhraseTerms size_run_terms(std::size_t n) {
  sarvik::PhraseTerms terms;
  for (std::size_t i = 0; i < n; ++i) terms.emplace_back(i, sarvik::Term::from_field_text(kBody, size_run_word(i)));
  return terms;
}

constexpr const char* kShapes[] = {"flat",   "4 groups",          "256 nested levels",
                                   "phrase", "phrase and prefix", "pairs of words",
                                   "binary tree"};

// `n` words split over `parts` groups as evenly as can be, the first ones larger.
std::size_t part_size(std::size_t n, std::size_t parts, std::size_t part) {
  return n / parts + (part < n % parts ? 1 : 0);
}

// Shape `kind` grown to `n` (words, phrase terms, pairs or leaves); what it
// counts grows with `n`.
sarvik::QueryPtr size_query(std::size_t kind, std::size_t n) {
  switch (kind) {
    case 0: return size_group(0, n);
    case 1: {
      std::vector<sarvik::BooleanQuery::Clause> groups;
      std::size_t first = 0;
      for (std::size_t g = 0; g < 4; ++g) {
        const std::size_t size = part_size(n, 4, g);
        groups.emplace_back(sarvik::Occur::Should, size_group(first, size));
        first += size;
      }
      return std::make_unique<sarvik::BooleanQuery>(std::move(groups));
    }
    case 2: {
      constexpr std::size_t kLevels = 256;
      std::size_t first = n;
      sarvik::QueryPtr query;
      for (std::size_t level = kLevels; level-- > 0;) {
        const std::size_t size = part_size(n, kLevels, level);
        first -= size;
        query = size_group(first, size, std::move(query));
      }
      return query;
    }
    case 3:
      return std::make_unique<sarvik::PhraseQuery>(sarvik::PhraseQuery::new_with_offset_and_slop(size_run_terms(n), 0));
    case 4: {
      sarvik::PhraseTerms terms = size_run_terms(n);
      terms.emplace_back(n, sarvik::Term::from_field_text(kBody, "c"));
      return std::make_unique<sarvik::PhrasePrefixQuery>(sarvik::PhrasePrefixQuery::new_with_offset(std::move(terms)));
    }
    case 5: {
      std::vector<sarvik::BooleanQuery::Clause> pairs;
      for (std::size_t g = 0; g < n; ++g) pairs.emplace_back(sarvik::Occur::Should, size_group(2 * g, 2));
      return std::make_unique<sarvik::BooleanQuery>(std::move(pairs));
    }
    default: {
      // Pairs of pairs of ... of words.
      std::vector<sarvik::QueryPtr> level;
      for (std::size_t i = 0; i < n; ++i) level.push_back(body_term_query(size_word(i)));
      while (level.size() > 1) {
        std::vector<sarvik::QueryPtr> up;
        for (std::size_t i = 0; i < level.size(); i += 2) {
          if (i + 1 == level.size()) {
            up.push_back(std::move(level[i]));
            continue;
          }
          std::vector<sarvik::BooleanQuery::Clause> two;
          two.emplace_back(sarvik::Occur::Should, std::move(level[i]));
          two.emplace_back(sarvik::Occur::Should, std::move(level[i + 1]));
          up.push_back(std::make_unique<sarvik::BooleanQuery>(std::move(two)));
        }
        level = std::move(up);
      }
      return std::move(level.front());
    }
  }
}

bool size_served(const sarvik::Query& query) {
  SizeIndex& idx = size_index();
  return query.weight(sarvik::ScoringMode::enabled(idx.searcher, idx.searcher)).has_value();
}

// The largest `n` at which shape `kind` is served.
std::size_t size_at_the_bound(std::size_t kind) {
  std::size_t served = 1;
  std::size_t refused = 2 * kBound;
  while (refused - served > 1) {
    const std::size_t mid = served + (refused - served) / 2;
    (size_served(*size_query(kind, mid)) ? served : refused) = mid;
  }
  return served;
}

// The value in bytes of a "Vm…:" line of /proc/self/status.
double status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) * 1024.0;
  }
  return 0.0;
}

void BM_QueryAtTheBound(benchmark::State& state) {
  SizeIndex& idx = size_index();
  const auto kind = static_cast<std::size_t>(state.range(0));
  const bool over = state.range(1) != 0;
  const std::size_t n = size_at_the_bound(kind) + (over ? 1 : 0);
  const auto query = size_query(kind, n);
  auto top = sarvik::TopDocs::with_limit(10);
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(state.max_iterations));
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak resident size starts again from here
  const double before = status_bytes("VmRSS:");
  std::size_t hits = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto weight = query->weight(sarvik::ScoringMode::enabled(idx.searcher, idx.searcher));
    hits = weight ? top->collect_segment(**weight, 0, *idx.segment)->size() : 0;
    benchmark::DoNotOptimize(hits);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  const double grown = status_bytes("VmHWM:") - before;
  sarvik_bench::set_latency_counters(state, micros);
  state.counters["peak_MB"] = grown / 1e6;
  state.counters["n"] = static_cast<double>(n);
  state.counters["clauses"] = static_cast<double>(query->cursor_count());
  state.counters["bytes_per_clause"] = grown / static_cast<double>(query->cursor_count());
  state.counters["hits"] = static_cast<double>(hits);
  state.SetLabel(std::string(kShapes[kind]) + (over ? ", one more: refused" : ", at the bound"));
}

BENCHMARK(BM_QueryAtTheBound)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
