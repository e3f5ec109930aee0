#pragma once
// `FacetTokenizer`: the root, every ancestor and the whole path of a facet as tokens.

#include <cstddef>
#include <string_view>

#include "sarvik/tokenizer/token_owner.hpp"

namespace sarvik {

/// Over a facet's encoded path (segments joined by the byte 0x00) yields the root
/// (an empty token), then every ancestor path, then the whole path. Offsets and
/// position of the token are left untouched.
class FacetTokenStream final : public TokenStream {
 public:
  FacetTokenStream(std::string_view encoded, Token* token) : encoded_(encoded), token_(token) {}

  bool advance() override;
  [[nodiscard]] const Token& token() const override { return *token_; }
  [[nodiscard]] Token& token_mut() override { return *token_; }

 private:
  enum class State { RootFacetNotEmitted, UpToPosition, Terminated };
  std::string_view encoded_;
  Token* token_;
  State state_ = State::RootFacetNotEmitted;
  std::size_t position_ = 0;
};

/// Makes facet streams over encoded facet paths; owns their token.
using FacetTokenizer = TokenOwningTokenizer<FacetTokenStream>;

}  // namespace sarvik
