#pragma once
// The parts the tokenizers that scan text share: a stream base that walks its
// text with a byte cursor, and a tokenizer that owns the token its streams rewrite.

#include <cstddef>
#include <string_view>

#include "sarvik/tokenizer_api/token_stream.hpp"

namespace sarvik {

using tokenizer_api::Token;
using tokenizer_api::TokenStream;

/// A stream over a borrowed text with a byte cursor (from 0), rewriting one
/// borrowed token; derived streams implement `advance`.
class CursorTokenStream : public TokenStream {
 public:
  CursorTokenStream(std::string_view text, Token* token) : text_(text), token_(token) {}

  [[nodiscard]] const Token& token() const override { return *token_; }
  [[nodiscard]] Token& token_mut() override { return *token_; }

 protected:
  std::string_view text_;
  std::size_t cursor_ = 0;
  Token* token_;
};

/// A tokenizer that owns the token its `Stream`s (made from a text and a token
/// pointer) rewrite.
template <class Stream>
class TokenOwningTokenizer {
 public:
  /// Resets the token and starts a stream over `text`.
  [[nodiscard]] Stream token_stream(std::string_view text) {
    token_.reset();
    return Stream(text, &token_);
  }

 private:
  Token token_;
};

}  // namespace sarvik
