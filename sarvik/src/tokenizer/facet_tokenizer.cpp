/*
 * Emits a facet's encoded path as cumulative tokens: the empty root first, then longer prefixes up
 * to each '\0' separator. For "a\0b" the token text goes from "" to "a" to "a\0b", since each step
 * appends to token_->text.
 */
#include "sarvik/tokenizer/facet_tokenizer.hpp"

namespace sarvik {

bool FacetTokenStream::advance() {
  switch (state_) {
    case State::RootFacetNotEmitted:
      // The empty token stands for the root facet.
      state_ = encoded_.empty() ? State::Terminated : State::UpToPosition;
      position_ = 0;
      return true;
    case State::UpToPosition: {
      // Searching from position_ + 1 skips the separator that ended the previous token.
      const std::size_t end = encoded_.find('\0', position_ + 1);
      if (end != std::string_view::npos) {
        token_->text.append(encoded_.substr(position_, end - position_));
        position_ = end;
      } else {
        token_->text.append(encoded_.substr(position_));
        state_ = State::Terminated;
      }
      return true;
    }
    case State::Terminated:
      return false;
  }
  return false;
}

}  // namespace sarvik
