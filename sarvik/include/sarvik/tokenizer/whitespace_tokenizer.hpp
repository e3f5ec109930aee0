#pragma once
// `WhitespaceTokenizer`: a text split at ASCII white space into tokens.

#include "sarvik/tokenizer/token_owner.hpp"

namespace sarvik {

/// Splits text at exactly the ASCII white space space, tab, line feed, form feed
/// and carriage return; every other character (vertical tab, punctuation, all
/// non-ASCII characters) belongs to tokens.
class WhitespaceTokenStream final : public CursorTokenStream {
 public:
  using CursorTokenStream::CursorTokenStream;

  bool advance() override;
};

/// The white-space tokenizer; owns the token its streams rewrite.
using WhitespaceTokenizer = TokenOwningTokenizer<WhitespaceTokenStream>;

}  // namespace sarvik
