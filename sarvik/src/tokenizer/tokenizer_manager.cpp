/*
 * Keeps a registry from names to TextAnalyzer objects, guarded by a shared mutex: registering
 * takes the exclusive lock and inserts or replaces, while lookups take the shared lock and return
 * a copy. make_default fills the registry with four built-in analyzers. The default chain splits
 * text with SimpleTokenizer, drops long tokens, then lowercases, and the English stemming analyzer
 * adds a stemmer after those steps.
 */
#include "sarvik/tokenizer/tokenizer_manager.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "sarvik/tokenizer/lower_caser.hpp"
#include "sarvik/tokenizer/raw_tokenizer.hpp"
#include "sarvik/tokenizer/remove_long.hpp"
#include "sarvik/tokenizer/simple_tokenizer.hpp"
#include "sarvik/tokenizer/stemmer.hpp"
#include "sarvik/tokenizer/whitespace_tokenizer.hpp"

namespace sarvik {
namespace {

// transform wraps from the inside out, so tokens pass RemoveLongFilter first and LowerCaser
// second.
auto default_chain() {
  return LowerCaser{}.transform(RemoveLongFilter{kDefaultRemoveTokenLength}.transform(SimpleTokenizer{}));
}

}  // namespace

struct TokenizerManager::Registry {
  // The transparent hash and std::equal_to<> let find take a string_view without building a
  // std::string key.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };

  mutable std::shared_mutex lock;
  std::unordered_map<std::string, TextAnalyzer, NameHash, std::equal_to<>> analyzers;
};

TokenizerManager::TokenizerManager() : registry_(std::make_shared<Registry>()) {}

TokenizerManager TokenizerManager::make_default() {
  TokenizerManager manager;
  manager.register_tokenizer("raw", TextAnalyzer(RawTokenizer{}));
  manager.register_tokenizer("default", default_analyzer());
  manager.register_tokenizer("en_stem", en_stem_analyzer());
  manager.register_tokenizer("whitespace", TextAnalyzer(WhitespaceTokenizer{}));
  return manager;
}

// A name already present keeps its entry, and its analyzer is replaced.
void TokenizerManager::register_tokenizer(std::string_view name, TextAnalyzer analyzer) {
  std::unique_lock guard(registry_->lock);
  auto found = registry_->analyzers.find(name);
  if (found != registry_->analyzers.end()) {
    found->second = std::move(analyzer);
  } else {
    registry_->analyzers.emplace(std::string(name), std::move(analyzer));
  }
}

// The analyzer is copied while the shared lock is held, so the caller keeps no reference into the
// map after the lock is released.
std::optional<TextAnalyzer> TokenizerManager::get(std::string_view name) const {
  std::shared_lock guard(registry_->lock);
  const auto found = registry_->analyzers.find(name);
  if (found == registry_->analyzers.end()) {
    return std::nullopt;
  }
  return found->second;
}

TextAnalyzer default_analyzer() { return TextAnalyzer(default_chain()); }

// Stems the already lowercased, length-filtered tokens of the default chain.
TextAnalyzer en_stem_analyzer() { return TextAnalyzer(Stemmer{StemmerLanguage::English}.transform(default_chain())); }

}  // namespace sarvik
