#pragma once
// Set-up the engine's benchmarks share: a file written into memory, latency
// counters, the process's peak resident size, Zipf draws, the made-up notes
// of the writer benchmarks with their word-counting floor, and the words of
// the license texts for the term dictionary benchmarks.

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "sarvik/common/write.hpp"

namespace sarvik_bench {

/// A file written into a caller's vector, which outlives it.
class MemoryFile final : public sarvik::common::TerminatingWrite {
 public:
  explicit MemoryFile(std::vector<std::uint8_t>* out) : out_(out) {}
  sarvik::common::IoResult<std::size_t> write(sarvik::common::ByteSpan bytes) override {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  sarvik::common::IoResult<void> flush() override { return {}; }
  sarvik::common::IoResult<void> terminate_ref() override { return {}; }

 private:
  std::vector<std::uint8_t>* out_;
};

/// Counters "p50_us" and "p99_us" of per-query times in microseconds
/// (sorted in place; at least one).
inline void set_latency_counters(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

inline double peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

/// Draws ranks 0..n-1 Zipf-like: rank r with weight 1 / (r + 1).
inline std::discrete_distribution<std::size_t> zipf_ranks(std::size_t n) {
  std::vector<double> weights(n);
  for (std::size_t r = 0; r < weights.size(); ++r) weights[r] = 1.0 / static_cast<double>(r + 1);
  return std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
}

struct Note {
  std::string path;
  std::string content;
};

/// 20,000 made-up words of one to four syllables, drawn from `rng`.
inline std::vector<std::string> made_up_words(std::mt19937_64& rng) {
  std::vector<std::string> vocabulary;
  const std::string_view syllables[] = {"ta", "re", "mon", "ka", "li", "ver", "sa", "do", "en", "qu",
                                        "an", "tor", "pi", "el", "ro", "mi", "st", "ou", "ne", "gra"};
  for (int i = 0; i < 20'000; ++i) {
    std::string word;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < n; ++s) word += syllables[rng() % std::size(syllables)];
    vocabulary.push_back(std::move(word));
  }
  return vocabulary;
}

/// The writer benchmarks' floor: counts the lower-cased words of `text`
/// (runs of ASCII letters and digits, and any non-ASCII byte) in `counts`.
/// `word` is scratch, empty before and after.
inline void count_words(const std::string& text, std::unordered_map<std::string, std::uint32_t>& counts,
                        std::string& word) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || u >= 0x80) {
      word.push_back(static_cast<char>(std::tolower(u)));
    } else if (!word.empty()) {
      ++counts[word];
      word.clear();
    }
  }
  if (!word.empty()) {
    ++counts[word];
    word.clear();
  }
}

/// Words of the license texts every Debian system ships (runs of letters,
/// lower-cased), most frequent first, ties in byte order; empty without them.
inline std::vector<std::string> license_words() {
  std::unordered_map<std::string, std::size_t> counts;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses", ec)) {
    std::ifstream in(entry.path());
    std::string word;
    char c;
    while (in.get(c)) {
      if (std::isalpha(static_cast<unsigned char>(c))) {
        word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      } else if (!word.empty()) {
        ++counts[word];
        word.clear();
      }
    }
  }
  std::vector<std::pair<std::size_t, std::string>> by_freq;
  for (auto& [w, n] : counts) by_freq.emplace_back(n, w);
  std::sort(by_freq.begin(), by_freq.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::string> words;
  for (auto& [n, w] : by_freq) words.push_back(w);
  return words;
}

/// `words` and every compound of two of its first `k`, sorted, distinct.
inline std::vector<std::string> with_compounds(const std::vector<std::string>& words, std::size_t k) {
  std::vector<std::string> out(words.begin(), words.end());
  k = std::min(words.size(), k);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) out.push_back(words[i] + words[j]);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace sarvik_bench
