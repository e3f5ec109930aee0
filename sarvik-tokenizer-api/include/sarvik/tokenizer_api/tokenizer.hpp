#pragma once
// `Tokenizer`: the dynamic interface of a tokenizer chain, which starts token streams.

#include <concepts>
#include <memory>
#include <string_view>
#include <type_traits>

#include "sarvik/tokenizer_api/token_stream.hpp"

namespace sarvik::tokenizer_api {

/// The dynamic interface of a tokenizer chain (a tokenizer, possibly wrapped by
/// filters). A chain starts one stream at a time: the stream borrows its token
/// and scratch buffers, so it must be dropped before the next one starts.
class BoxableTokenizer {
 public:
  virtual ~BoxableTokenizer() = default;

  /// Resets the chain's token and scratch buffers and starts a stream over
  /// `text`, which must outlive the stream.
  [[nodiscard]] virtual BoxTokenStream box_token_stream(std::string_view text) = 0;
  /// A new, independent copy of the chain: settings kept, buffers copied.
  [[nodiscard]] virtual std::unique_ptr<BoxableTokenizer> box_clone() const = 0;
};

/// A concrete tokenizer: copyable, and `token_stream(text)` returns a concrete
/// stream type derived from `TokenStream`. Filters compose concrete tokenizers
/// statically; only the outermost chain is boxed.
template <typename T>
concept Tokenizer = std::copy_constructible<T> && requires(T& t, std::string_view text) {
  { t.token_stream(text) } -> std::derived_from<TokenStream>;
};

/// Boxes a concrete tokenizer chain behind `BoxableTokenizer`.
template <Tokenizer T>
class BoxedTokenizer final : public BoxableTokenizer {
 public:
  explicit BoxedTokenizer(T tokenizer) : tokenizer_(std::move(tokenizer)) {}

  [[nodiscard]] BoxTokenStream box_token_stream(std::string_view text) override {
    using Stream = decltype(tokenizer_.token_stream(text));
    return std::make_unique<Stream>(tokenizer_.token_stream(text));
  }
  [[nodiscard]] std::unique_ptr<BoxableTokenizer> box_clone() const override {
    return std::make_unique<BoxedTokenizer>(tokenizer_);
  }

 private:
  T tokenizer_;
};

/// Heap-holds a concrete tokenizer chain.
template <Tokenizer T>
[[nodiscard]] std::unique_ptr<BoxableTokenizer> box_tokenizer(T tokenizer) {
  return std::make_unique<BoxedTokenizer<T>>(std::move(tokenizer));
}

}  // namespace sarvik::tokenizer_api
