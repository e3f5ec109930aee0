#pragma once
// `Stemmer`: the filter that reduces every token to its stem in one language.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "sarvik/tokenizer_api/tokenizer.hpp"

struct sb_stemmer;

namespace sarvik {

using tokenizer_api::Token;
using tokenizer_api::TokenStream;

/// The stemming languages; the number indexes the table of Snowball algorithms.
enum class StemmerLanguage : std::uint8_t {
  Arabic,
  Danish,
  Dutch,
  English,
  Finnish,
  French,
  German,
  Greek,
  Hungarian,
  Italian,
  Norwegian,
  Portuguese,
  Romanian,
  Russian,
  Spanish,
  Swedish,
  Tamil,
  Turkish,
};

/// The Snowball algorithm name of a language ("english" is Porter2).
[[nodiscard]] std::string_view snowball_algorithm(StemmerLanguage language);

/// One Snowball stemmer over UTF-8. Not thread-safe: each stream or analyzer copy
/// has its own. Copying gives a fresh stemmer of the same language.
class SnowballStemmer {
 public:
  explicit SnowballStemmer(StemmerLanguage language);
  SnowballStemmer(const SnowballStemmer& other) : SnowballStemmer(other.language_) {}
  SnowballStemmer& operator=(const SnowballStemmer& other);
  ~SnowballStemmer();

  /// Replaces `text` with its stem.
  void stem(std::string& text);

 private:
  struct Deleter {
    void operator()(sb_stemmer* stemmer) const;
  };
  StemmerLanguage language_;
  std::unique_ptr<sb_stemmer, Deleter> stemmer_;
};

/// Replaces every token's text with its stem.
template <typename Inner>
class StemmerTokenStream final : public TokenStream {
 public:
  StemmerTokenStream(SnowballStemmer* stemmer, Inner inner) : stemmer_(stemmer), inner_(std::move(inner)) {}

  bool advance() override {
    if (!inner_.advance()) {
      return false;
    }
    stemmer_->stem(inner_.token_mut().text);
    return true;
  }
  [[nodiscard]] const Token& token() const override { return inner_.token(); }
  [[nodiscard]] Token& token_mut() override { return inner_.token_mut(); }

 private:
  SnowballStemmer* stemmer_;
  Inner inner_;
};

/// Wraps a tokenizer so that its tokens are stemmed for a language. The stemmer
/// is made when the first stream starts, and each copy makes its own.
template <tokenizer_api::Tokenizer Inner>
class StemmerFilter {
 public:
  StemmerFilter(StemmerLanguage language, Inner inner) : language_(language), inner_(std::move(inner)) {}
  StemmerFilter(const StemmerFilter& other) : language_(other.language_), inner_(other.inner_) {}
  StemmerFilter(StemmerFilter&&) noexcept = default;

  [[nodiscard]] auto token_stream(std::string_view text) {
    if (!stemmer_) {
      stemmer_ = std::make_unique<SnowballStemmer>(language_);
    }
    return StemmerTokenStream<decltype(inner_.token_stream(text))>(stemmer_.get(), inner_.token_stream(text));
  }

 private:
  StemmerLanguage language_;
  Inner inner_;
  std::unique_ptr<SnowballStemmer> stemmer_;
};

/// The stemmer as a filter: `Stemmer{StemmerLanguage::English}.transform(inner)`.
struct Stemmer {
  StemmerLanguage language = StemmerLanguage::English;

  template <tokenizer_api::Tokenizer Inner>
  [[nodiscard]] StemmerFilter<Inner> transform(Inner inner) const {
    return StemmerFilter<Inner>(language, std::move(inner));
  }
};

}  // namespace sarvik
