#pragma once
// `RemoveLongFilter`: the filter that drops tokens of a given byte length or more.

#include <cstddef>
#include <string_view>
#include <utility>

#include "sarvik/tokenizer_api/tokenizer.hpp"

namespace sarvik {

using tokenizer_api::Token;
using tokenizer_api::TokenStream;

/// Skips tokens whose text has `limit` bytes or more. A skipped token still
/// consumes its position: later tokens are not renumbered.
template <typename Inner>
class RemoveLongFilterStream final : public TokenStream {
 public:
  RemoveLongFilterStream(std::size_t limit, Inner inner) : limit_(limit), inner_(std::move(inner)) {}

  bool advance() override {
    while (inner_.advance()) {
      if (inner_.token().text.size() < limit_) {
        return true;
      }
    }
    return false;
  }
  [[nodiscard]] const Token& token() const override { return inner_.token(); }
  [[nodiscard]] Token& token_mut() override { return inner_.token_mut(); }

 private:
  std::size_t limit_;
  Inner inner_;
};

/// Wraps a tokenizer so that its long tokens are dropped.
template <tokenizer_api::Tokenizer Inner>
class RemoveLongFilterWrapper {
 public:
  RemoveLongFilterWrapper(std::size_t limit, Inner inner) : limit_(limit), inner_(std::move(inner)) {}

  [[nodiscard]] auto token_stream(std::string_view text) {
    return RemoveLongFilterStream<decltype(inner_.token_stream(text))>(limit_, inner_.token_stream(text));
  }

 private:
  std::size_t limit_;
  Inner inner_;
};

/// The long-token remover as a filter: `RemoveLongFilter(40).transform(inner)`.
struct RemoveLongFilter {
  /// Tokens of this many bytes or more are dropped.
  std::size_t limit;

  template <tokenizer_api::Tokenizer Inner>
  [[nodiscard]] RemoveLongFilterWrapper<Inner> transform(Inner inner) const {
    return RemoveLongFilterWrapper<Inner>(limit, std::move(inner));
  }
};

}  // namespace sarvik
