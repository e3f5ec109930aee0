#pragma once
// `TokenizerManager`: the shared registry of named text analyzers.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sarvik/tokenizer/text_analyzer.hpp"

namespace sarvik {

/// Shared registry of named analyzers. Copies of a manager share one map, so an
/// analyzer registered through one copy is seen through all; the map is guarded
/// by a read/write lock and may be used from any thread.
class TokenizerManager {
 public:
  /// An empty registry.
  TokenizerManager();

  /// A new registry holding the standard analyzers "raw", "default", "en_stem"
  /// and "whitespace", each built from fresh tokenizers.
  [[nodiscard]] static TokenizerManager make_default();

  /// Stores `analyzer` under `name`, replacing (and releasing) any earlier one.
  void register_tokenizer(std::string_view name, TextAnalyzer analyzer);

  /// A copy of the analyzer registered under exactly `name`; none when unknown.
  [[nodiscard]] std::optional<TextAnalyzer> get(std::string_view name) const;

 private:
  struct Registry;
  std::shared_ptr<Registry> registry_;
};

/// Longest token, in bytes, that the standard analyzers keep is one less than this.
inline constexpr std::size_t kDefaultRemoveTokenLength = 40;

/// The chain of "default": simple tokenizer, long-token remover (40), lower caser.
[[nodiscard]] TextAnalyzer default_analyzer();
/// The chain of "en_stem": the "default" chain, then the English stemmer.
[[nodiscard]] TextAnalyzer en_stem_analyzer();

}  // namespace sarvik
