#pragma once
// `SimpleTokenizer`: runs of alphanumeric characters of a text as tokens.

#include "sarvik/tokenizer/token_owner.hpp"

namespace sarvik {

/// Splits text into runs of alphanumeric characters: ASCII letters and digits,
/// and non-ASCII characters with the Unicode Alphabetic property or of general
/// category Nd, Nl or No. Everything else separates tokens.
class SimpleTokenStream final : public CursorTokenStream {
 public:
  using CursorTokenStream::CursorTokenStream;

  bool advance() override;
};

/// The simple tokenizer; owns the token its streams rewrite.
using SimpleTokenizer = TokenOwningTokenizer<SimpleTokenStream>;

/// Whether the simple tokenizer counts the code point as a token character.
[[nodiscard]] bool is_alphanumeric(char32_t code_point);

}  // namespace sarvik
