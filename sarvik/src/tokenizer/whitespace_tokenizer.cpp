#include "sarvik/tokenizer/whitespace_tokenizer.hpp"

namespace sarvik {
namespace {

/// The five ASCII white-space characters; the vertical tab is not one of them.
inline bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

// Separators are ASCII and never occur inside a multi-byte UTF-8 sequence, so the
// stream can work byte by byte.
bool WhitespaceTokenStream::advance() {
  token_->text.clear();
  token_->position += 1;  // wraps from the reset value to 0
  const std::size_t size = text_.size();
  while (cursor_ < size && is_separator(text_[cursor_])) {
    ++cursor_;
  }
  if (cursor_ >= size) {
    return false;
  }
  const std::size_t start = cursor_;
  std::size_t end = size;
  while (cursor_ < size) {
    if (is_separator(text_[cursor_])) {
      end = cursor_;
      ++cursor_;
      break;
    }
    ++cursor_;
  }
  token_->offset_from = start;
  token_->offset_to = end;
  token_->text.assign(text_.data() + start, end - start);
  return true;
}

}  // namespace sarvik
