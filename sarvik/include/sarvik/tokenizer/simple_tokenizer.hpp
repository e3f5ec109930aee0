#pragma once

#include <cstddef>
#include <string_view>

#include "sarvik/tokenizer_api/token_stream.hpp"

namespace sarvik {

using tokenizer_api::Token;
using tokenizer_api::TokenStream;

/// Splits text into runs of alphanumeric characters: ASCII letters and digits,
/// and non-ASCII characters with the Unicode Alphabetic property or of general
/// category Nd, Nl or No. Everything else separates tokens.
class SimpleTokenStream final : public TokenStream {
 public:
  SimpleTokenStream(std::string_view text, Token* token) : text_(text), token_(token) {}

  bool advance() override;
  [[nodiscard]] const Token& token() const override { return *token_; }
  [[nodiscard]] Token& token_mut() override { return *token_; }

 private:
  std::string_view text_;
  std::size_t cursor_ = 0;
  Token* token_;
};

/// The simple tokenizer; owns the token its streams rewrite.
class SimpleTokenizer {
 public:
  /// Resets the token and starts a stream over `text`.
  [[nodiscard]] SimpleTokenStream token_stream(std::string_view text) {
    token_.reset();
    return SimpleTokenStream(text, &token_);
  }

 private:
  Token token_;
};

/// Whether the simple tokenizer counts the code point as a token character.
[[nodiscard]] bool is_alphanumeric(char32_t code_point);

}  // namespace sarvik
