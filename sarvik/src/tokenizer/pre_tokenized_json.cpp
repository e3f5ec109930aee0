/*
 * Converts tokens and pre-tokenized strings to and from JSON. Writing builds ordered objects whose
 * keys follow the same order as the key tables. Reading hands a key table to read_record, which
 * calls a member reader with the index of each key it meets; that index alone picks the field to
 * fill. A "tokens" array goes through read_elements, which calls read_token once per element, and
 * pre_tokenized_from_json_text runs the whole chain on one complete text.
 */
#include <array>
#include <optional>

#include "corvel/json_record.hpp"
#include "sarvik/tokenizer/pre_tokenized.hpp"

namespace sarvik {
namespace {

using corvel::json::Error;
using corvel::json::OrderedValue;
using corvel::json::Reader;
using corvel::json::read_elements;
using corvel::json::read_record;
using corvel::json::read_text;

// Order must match read_token_member: index 3 is the string, every other index is a u64, e.g.
// "position_length" at index 4 falls to the default branch.
constexpr std::array<std::string_view, 5> kTokenKeys = {"offset_from", "offset_to", "position", "text",
                                                        "position_length"};
// Index 0 fills text and index 1 fills tokens, matching read_pre_tokenized_member.
constexpr std::array<std::string_view, 2> kPreTokenizedKeys = {"text", "tokens"};

/// Reads the token member of index `i` (in declared order) into `token`.
std::expected<void, Error> read_token_member(Reader& reader, std::size_t i, Token& token) {
  if (i == 3) {
    auto text = reader.read_string("a string");
    if (!text) {
      return std::unexpected(text.error());
    }
    token.text = std::move(*text);
    return {};
  }
  // The number is read before the switch so one error path serves all four numeric members.
  auto number = reader.read_u64("u64");
  if (!number) {
    return std::unexpected(number.error());
  }
  switch (i) {
    case 0: token.offset_from = *number; break;
    case 1: token.offset_to = *number; break;
    case 2: token.position = *number; break;
    default: token.position_length = *number; break;
  }
  return {};
}

std::expected<std::vector<Token>, Error> read_tokens(Reader& reader) {
  std::vector<Token> tokens;
  // Each element is read as a whole Token record and appended in order.
  auto read = read_elements(reader, "a sequence", [&]() -> std::expected<void, Error> {
    auto token = read_token(reader);
    if (!token) return std::unexpected(token.error());
    tokens.push_back(std::move(*token));
    return {};
  });
  // On any element error the tokens collected so far are dropped and only the error is returned.
  if (!read) return std::unexpected(read.error());
  return tokens;
}

/// Reads the pre-tokenized member of index `i` ("text", "tokens") into `value`.
std::expected<void, Error> read_pre_tokenized_member(Reader& reader, std::size_t i, PreTokenizedString& value) {
  if (i == 0) {
    auto text = reader.read_string("a string");
    if (!text) {
      return std::unexpected(text.error());
    }
    value.text = std::move(*text);
    return {};
  }
  // Any index other than 0 is taken as "tokens".
  auto tokens = read_tokens(reader);
  if (!tokens) {
    return std::unexpected(tokens.error());
  }
  value.tokens = std::move(*tokens);
  return {};
}

}  // namespace

// Keys are written in kTokenKeys order, so read_token can read this output back.
OrderedValue token_to_json(const Token& token) {
  OrderedValue out = OrderedValue::object();
  out["offset_from"] = token.offset_from;
  out["offset_to"] = token.offset_to;
  out["position"] = token.position;
  out["text"] = token.text;
  out["position_length"] = token.position_length;
  return out;
}

OrderedValue pre_tokenized_to_json(const PreTokenizedString& value) {
  OrderedValue out = OrderedValue::object();
  out["text"] = value.text;
  OrderedValue tokens = OrderedValue::array();
  for (const Token& token : value.tokens) {
    tokens.push_back(token_to_json(token));
  }
  out["tokens"] = std::move(tokens);
  return out;
}

std::string pre_tokenized_to_json_text(const PreTokenizedString& value) {
  return corvel::json::write_compact(pre_tokenized_to_json(value));
}

std::expected<Token, Error> read_token(Reader& reader) {
  // The callback fills this token in place as read_record meets each key; it is returned only when
  // the whole record reads without error.
  Token token;
  auto read = read_record(reader, "struct Token", kTokenKeys,
                          [&](std::size_t i) { return read_token_member(reader, i, token); });
  if (!read) return std::unexpected(read.error());
  return token;
}

// Same scheme as read_token, with the token list read through read_tokens.
std::expected<PreTokenizedString, Error> read_pre_tokenized(Reader& reader) {
  PreTokenizedString value;
  auto read = read_record(reader, "struct PreTokenizedString", kPreTokenizedKeys,
                          [&](std::size_t i) { return read_pre_tokenized_member(reader, i, value); });
  if (!read) return std::unexpected(read.error());
  return value;
}

// Reads a single JSON value from the whole text, with read_pre_tokenized as the root reader.
std::expected<PreTokenizedString, Error> pre_tokenized_from_json_text(std::string_view text) {
  return read_text(text, corvel::json::NullWord::Null, read_pre_tokenized);
}

}  // namespace sarvik
