#pragma once
// `TextAnalyzer`: an owned tokenizer chain that turns a text into a token stream.

#include <memory>
#include <string_view>
#include <utility>

#include "sarvik/tokenizer_api/tokenizer.hpp"

namespace sarvik {

using tokenizer_api::BoxableTokenizer;
using tokenizer_api::BoxTokenStream;
using tokenizer_api::Token;
using tokenizer_api::TokenStream;

/// Owns one tokenizer chain. A copy holds an independent copy of the chain, so
/// copies can analyze different texts at the same time.
class TextAnalyzer {
 public:
  explicit TextAnalyzer(std::unique_ptr<BoxableTokenizer> tokenizer) : tokenizer_(std::move(tokenizer)) {}
  /// Boxes a concrete tokenizer chain.
  template <tokenizer_api::Tokenizer T>
  explicit TextAnalyzer(T tokenizer) : tokenizer_(tokenizer_api::box_tokenizer(std::move(tokenizer))) {}

  TextAnalyzer(const TextAnalyzer& other) : tokenizer_(other.tokenizer_->box_clone()) {}
  TextAnalyzer& operator=(const TextAnalyzer& other) {
    if (this != &other) {
      tokenizer_ = other.tokenizer_->box_clone();
    }
    return *this;
  }
  TextAnalyzer(TextAnalyzer&&) noexcept = default;
  TextAnalyzer& operator=(TextAnalyzer&&) noexcept = default;

  /// A stream over `text`. The analyzer and the text must outlive the stream,
  /// and the analyzer starts no other stream while this one lives.
  [[nodiscard]] BoxTokenStream token_stream(std::string_view text) { return tokenizer_->box_token_stream(text); }

 private:
  std::unique_ptr<BoxableTokenizer> tokenizer_;
};

}  // namespace sarvik
