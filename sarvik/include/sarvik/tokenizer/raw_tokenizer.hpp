#pragma once
// `RawTokenizer`: the whole text as one token.

#include <string_view>

#include "sarvik/tokenizer_api/token_stream.hpp"

namespace sarvik {

using tokenizer_api::Token;
using tokenizer_api::TokenStream;

/// Yields exactly one token, set up by the tokenizer: the whole text.
class RawTokenStream final : public TokenStream {
 public:
  explicit RawTokenStream(Token* token) : token_(token) {}

  bool advance() override {
    const bool result = has_token_;
    has_token_ = false;
    return result;
  }
  [[nodiscard]] const Token& token() const override { return *token_; }
  [[nodiscard]] Token& token_mut() override { return *token_; }

 private:
  Token* token_;
  bool has_token_ = true;
};

/// The whole text as one token (offsets 0 to its byte length, position 0), also
/// for an empty text.
class RawTokenizer {
 public:
  [[nodiscard]] RawTokenStream token_stream(std::string_view text) {
    token_.reset();
    token_.text.assign(text);
    token_.offset_to = text.size();
    token_.position = 0;
    return RawTokenStream(&token_);
  }

 private:
  Token token_;
};

}  // namespace sarvik
