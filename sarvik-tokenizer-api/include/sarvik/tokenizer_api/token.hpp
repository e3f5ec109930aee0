#pragma once
// `Token`: one piece of analyzed text with its offsets, position and text.

#include <cstdint>
#include <limits>
#include <string>

namespace sarvik::tokenizer_api {

/// One piece of analyzed text: its byte offsets in the source, its ordinal in the
/// stream and its text as rewritten by the filters of the chain.
struct Token {
  /// Byte offset in the analyzed text where the token begins.
  std::uint64_t offset_from = 0;
  /// Byte offset one past the token's last source byte.
  std::uint64_t offset_to = 0;
  /// Ordinal of the token in its stream, from 0. A reset token holds the largest
  /// value so that the first (wrapping) increment gives 0.
  std::uint64_t position = std::numeric_limits<std::uint64_t>::max();
  /// The token's text (UTF-8).
  std::string text;
  /// Number of positions the token covers; 1 for every built-in tokenizer.
  std::uint64_t position_length = 1;

  /// Back to the reset state; the text keeps its capacity.
  void reset() {
    offset_from = 0;
    offset_to = 0;
    position = std::numeric_limits<std::uint64_t>::max();
    text.clear();
    position_length = 1;
  }

  friend bool operator==(const Token&, const Token&) = default;
};

}  // namespace sarvik::tokenizer_api
