/*
 * Walks a stored token list as a stream: advance() moves a cursor forward, and token() aborts when
 * read before the first advance or once the list is used up.
 */
#include "sarvik/tokenizer/pre_tokenized.hpp"

#include <cstdio>
#include <cstdlib>

namespace sarvik {
namespace {

[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

}  // namespace

// The cursor stops at the list size, so calls after the end keep it there and keep returning
// false.
bool PreTokenizedStream::advance() {
  if (current_ < static_cast<std::int64_t>(value_.tokens.size())) {
    ++current_;
  }
  return current_ < static_cast<std::int64_t>(value_.tokens.size());
}

const Token& PreTokenizedStream::token() const {
  if (current_ < 0) {
    fail("TokenStream not initialized. You should call advance() at least once.");
  }
  if (current_ >= static_cast<std::int64_t>(value_.tokens.size())) {
    fail("TokenStream exhausted: no current token after advance() returned false.");
  }
  return value_.tokens[static_cast<std::size_t>(current_)];
}

// Reuses the checked const accessor so both share one set of checks; the const_cast only undoes
// the const added for that call.
Token& PreTokenizedStream::token_mut() {
  return const_cast<Token&>(static_cast<const PreTokenizedStream&>(*this).token());
}

}  // namespace sarvik
