#pragma once
// `LowerCaser`: the filter that lower-cases the text of every token.

#include <string>
#include <string_view>
#include <utility>

#include "sarvik/tokenizer_api/tokenizer.hpp"

namespace sarvik {

using tokenizer_api::Token;
using tokenizer_api::TokenStream;

/// Appends to `out` the full Unicode lowercase mapping of every character of
/// `text`, one character at a time (no context rules: a capital sigma always
/// becomes σ, U+0130 becomes i followed by U+0307). Bytes that are not valid
/// UTF-8 are copied unchanged.
void append_lowercase(std::string_view text, std::string& out);

/// Lower-cases every token of the inner stream in place. Offsets and positions
/// are kept, so the text may end up longer or shorter than its source bytes.
template <typename Inner>
class LowerCaserTokenStream final : public TokenStream {
 public:
  LowerCaserTokenStream(std::string* buffer, Inner inner) : buffer_(buffer), inner_(std::move(inner)) {}

  bool advance() override {
    if (!inner_.advance()) {
      return false;
    }
    std::string& text = inner_.token_mut().text;
    // Lower-case ASCII letters in place; a non-ASCII byte sends the whole token
    // through the Unicode mapping (the letters already lowered map to themselves).
    for (char& c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x80) {
        buffer_->clear();
        buffer_->reserve(kMinBuffer);
        append_lowercase(text, *buffer_);
        text.swap(*buffer_);
        break;
      }
      if (static_cast<unsigned>(b - 'A') < 26u) {
        c = static_cast<char>(b + ('a' - 'A'));
      }
    }
    return true;
  }
  [[nodiscard]] const Token& token() const override { return inner_.token(); }
  [[nodiscard]] Token& token_mut() override { return inner_.token_mut(); }

 private:
  /// Room reserved for a lower-cased token before it is written.
  static constexpr std::size_t kMinBuffer = 50;
  std::string* buffer_;
  Inner inner_;
};

/// Wraps a tokenizer so that its tokens are lower-cased; owns the scratch buffer
/// that non-ASCII tokens are converted through.
template <tokenizer_api::Tokenizer Inner>
class LowerCaserFilter {
 public:
  explicit LowerCaserFilter(Inner inner) : inner_(std::move(inner)) {}

  [[nodiscard]] auto token_stream(std::string_view text) {
    buffer_.clear();
    return LowerCaserTokenStream<decltype(inner_.token_stream(text))>(&buffer_, inner_.token_stream(text));
  }

 private:
  Inner inner_;
  std::string buffer_;
};

/// The lower caser as a filter: `LowerCaser{}.transform(inner)`.
struct LowerCaser {
  template <tokenizer_api::Tokenizer Inner>
  [[nodiscard]] LowerCaserFilter<Inner> transform(Inner inner) const {
    return LowerCaserFilter<Inner>(std::move(inner));
  }
};

}  // namespace sarvik
