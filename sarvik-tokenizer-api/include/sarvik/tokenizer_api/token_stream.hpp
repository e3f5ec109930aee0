#pragma once
// `TokenStream`: the interface every stream of tokens over one text implements.

#include <memory>
#include <utility>

#include "sarvik/tokenizer_api/token.hpp"

namespace sarvik::tokenizer_api {

/// A running stream of tokens over one text. The stream hands out references to
/// one reused `Token`; a caller that keeps a token copies what it needs.
class TokenStream {
 public:
  virtual ~TokenStream() = default;

  /// Moves to the next token; false once the stream is exhausted.
  virtual bool advance() = 0;
  /// The current token. Valid only after `advance` returned true.
  [[nodiscard]] virtual const Token& token() const = 0;
  /// The current token, writable (filters rewrite the inner stream's token).
  [[nodiscard]] virtual Token& token_mut() = 0;

  /// `advance`, then the current token, or nullptr when the stream is exhausted.
  [[nodiscard]] const Token* next() { return advance() ? &token() : nullptr; }

  /// Calls `sink(const Token&)` once per remaining token, in stream order, after
  /// every filter of the chain has run on it.
  template <typename Sink>
  void process(Sink&& sink) {
    while (advance()) {
      sink(token());
    }
  }
};

/// An owned, heap-held token stream of any concrete type. It borrows the text it
/// analyzes and the tokenizer that made it: both must outlive it.
using BoxTokenStream = std::unique_ptr<TokenStream>;

}  // namespace sarvik::tokenizer_api
