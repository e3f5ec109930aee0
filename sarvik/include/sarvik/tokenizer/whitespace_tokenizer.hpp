#pragma once

#include <cstddef>
#include <string_view>

#include "sarvik/tokenizer_api/token_stream.hpp"

namespace sarvik {

using tokenizer_api::Token;
using tokenizer_api::TokenStream;

/// Splits text at exactly the ASCII white space space, tab, line feed, form feed
/// and carriage return; every other character (vertical tab, punctuation, all
/// non-ASCII characters) belongs to tokens.
class WhitespaceTokenStream final : public TokenStream {
 public:
  WhitespaceTokenStream(std::string_view text, Token* token) : text_(text), token_(token) {}

  bool advance() override;
  [[nodiscard]] const Token& token() const override { return *token_; }
  [[nodiscard]] Token& token_mut() override { return *token_; }

 private:
  std::string_view text_;
  std::size_t cursor_ = 0;
  Token* token_;
};

/// The white-space tokenizer; owns the token its streams rewrite.
class WhitespaceTokenizer {
 public:
  [[nodiscard]] WhitespaceTokenStream token_stream(std::string_view text) {
    token_.reset();
    return WhitespaceTokenStream(text, &token_);
  }

 private:
  Token token_;
};

}  // namespace sarvik
