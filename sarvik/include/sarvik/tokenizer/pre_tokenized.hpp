#pragma once
// Pre-tokenized text: a text with the tokens its caller supplied, and their stream.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/json.hpp"
#include "sarvik/tokenizer_api/token_stream.hpp"

namespace sarvik {

using tokenizer_api::Token;
using tokenizer_api::TokenStream;

/// A text with the tokens its caller supplied in place of a tokenizer's.
struct PreTokenizedString {
  std::string text;
  std::vector<Token> tokens;

  friend bool operator==(const PreTokenizedString&, const PreTokenizedString&) = default;
};

/// Replays the tokens of a pre-tokenized string exactly as supplied.
class PreTokenizedStream final : public TokenStream {
 public:
  explicit PreTokenizedStream(PreTokenizedString value) : value_(std::move(value)) {}

  bool advance() override;
  /// Stops the process when called before the first `advance` or after the end.
  [[nodiscard]] const Token& token() const override;
  [[nodiscard]] Token& token_mut() override;

 private:
  PreTokenizedString value_;
  std::int64_t current_ = -1;
};

/// {"offset_from","offset_to","position","text","position_length"}, in that order.
[[nodiscard]] corvel::json::OrderedValue token_to_json(const Token& token);
/// {"text","tokens"}, in that order.
[[nodiscard]] corvel::json::OrderedValue pre_tokenized_to_json(const PreTokenizedString& value);
/// The compact JSON text of a pre-tokenized string.
[[nodiscard]] std::string pre_tokenized_to_json_text(const PreTokenizedString& value);

/// Reads a token: an object with all five keys in any order (unknown keys ignored,
/// repeated keys refused) or an array of the five values in order.
[[nodiscard]] std::expected<Token, corvel::json::Error> read_token(corvel::json::Reader& reader);
/// Reads a pre-tokenized string: {"text","tokens"} or a two-element array.
[[nodiscard]] std::expected<PreTokenizedString, corvel::json::Error> read_pre_tokenized(corvel::json::Reader& reader);
/// Reads a pre-tokenized string from one whole JSON text.
[[nodiscard]] std::expected<PreTokenizedString, corvel::json::Error> pre_tokenized_from_json_text(
    std::string_view text);

}  // namespace sarvik
