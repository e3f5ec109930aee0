// Throughput of the default analyzer (simple tokenizer, long-token remover,
// lower caser) over English markdown, beside a baseline that only scans the same
// bytes for ASCII letters. Compare the two bytes_per_second figures of one run.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "sarvik/tokenizer/tokenizer_manager.hpp"

namespace {

/// About 4 MB of markdown notes made of common English words: headings, list
/// items, links, inline code, emphasis, numbers and a few accented words.
const std::string& markdown_corpus() {
  // The corpus is built once, on first call, and held in a function-local static, so every
  // benchmark in the run reads the same bytes and the build cost is not timed.
  static const std::string corpus = [] {
    const std::vector<std::string_view> words = {
        "the",     "of",       "and",       "to",        "a",         "in",       "is",      "that",
        "for",     "it",       "as",        "was",       "with",      "be",       "by",      "on",
        "not",     "he",       "this",      "are",       "or",        "his",      "from",    "at",
        "which",   "but",      "have",      "an",        "had",       "they",     "you",     "were",
        "their",   "one",      "all",       "we",        "can",       "her",      "has",     "there",
        "been",    "if",       "more",      "when",      "will",      "would",    "who",     "so",
        "search",  "index",    "notes",     "markdown",  "document",  "Project",  "meeting", "summary",
        "Tokenizer", "analysis", "performance", "question", "important", "Tuesday", "London",  "research",
        "café",    "naïve",    "résumé",    "2024",      "v1.2",      "TODO",     "e.g.",    "API",
    };
    // A fixed seed makes the corpus identical on every run, so figures from different runs
    // compare.
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    // Each line holds 4 to 18 words.
    std::uniform_int_distribution<int> len(4, 18);
    // One distribution serves two choices, each over ten values. A line prefix is chosen for 0, 1
    // or 2 and no prefix otherwise. A word style is bold for 0, inline code for 1, a link for 2
    // and plain for 3 to 9.
    std::uniform_int_distribution<int> kind(0, 9);
    std::string out;
    const std::size_t target = 4 * 1000 * 1000;
    out.reserve(target + 1000);
    int paragraph = 0;
    // The size is checked only before each section, so the text ends up larger than the target by
    // up to one section.
    while (out.size() < target) {
      ++paragraph;
      out += "## Section ";
      out += std::to_string(paragraph);
      out += ": ";
      out += words[pick(rng)];
      out += "\n\n";
      for (int line = 0; line < 6; ++line) {
        const int k = kind(rng);
        if (k == 0) {
          out += "- [ ] ";
        } else if (k == 1) {
          out += "> ";
        } else if (k == 2) {
          out += "1. ";
        }
        const int n = len(rng);
        for (int w = 0; w < n; ++w) {
          const int style = kind(rng);
          const std::string_view word = words[pick(rng)];
          if (style == 0) {
            out += "**";
            out += word;
            out += "**";
          } else if (style == 1) {
            out += "`";
            out += word;
            out += "()`";
          } else if (style == 2) {
            out += "[";
            out += word;
            out += "](notes/";
            out += word;
            out += ".md)";
          } else {
            out += word;
          }
          // The last word closes the line with ".\n". Only style 3, one plain style of seven,
          // takes a comma.
          out += w + 1 == n ? ".\n" : (style == 3 ? ", " : " ");
        }
      }
      out += "\n#tag/";
      out += words[pick(rng)];
      out += " #review\n\n";
    }
    return out;
  }();
  return corpus;
}

void BM_BaselineScanAsciiLetters(benchmark::State& state) {
  const std::string& text = markdown_corpus();
  for (auto _ : state) {
    std::size_t letters = 0;
    for (const char c : text) {
      // Setting bit 0x20 folds ASCII upper case onto lower case, so one range test counts both.
      // For example 'A' (0x41) becomes 'a' (0x61). Bytes of multi-byte UTF-8 characters stay at
      // 0x80 or above and are never counted.
      const auto u = static_cast<unsigned char>(c | 0x20);
      letters += (u >= 'a' && u <= 'z') ? 1 : 0;
    }
    // Using the count keeps the compiler from dropping the scan.
    benchmark::DoNotOptimize(letters);
  }
  // Both benchmarks use the same formula of iterations times corpus size, so their
  // bytes_per_second figures compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BaselineScanAsciiLetters)->Unit(benchmark::kMillisecond);

void BM_DefaultAnalyzer(benchmark::State& state) {
  const std::string& text = markdown_corpus();
  // The analyzer is looked up once, outside the timed loop. Each iteration still creates a fresh
  // token stream, so stream setup is timed.
  auto analyzer = sarvik::TokenizerManager::make_default().get("default");
  std::size_t tokens = 0;
  for (auto _ : state) {
    tokens = 0;
    auto stream = analyzer->token_stream(text);
    // Only tokens with non-empty text are counted.
    stream->process([&](const sarvik::Token& token) { tokens += token.text.size() != 0 ? 1 : 0; });
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // The counter reports the count from the last iteration. Each iteration resets it, so it is not
  // a sum.
  state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_DefaultAnalyzer)->Unit(benchmark::kMillisecond);

}  // namespace
