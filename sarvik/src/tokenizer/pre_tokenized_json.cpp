#include <array>
#include <optional>

#include "sarvik/tokenizer/pre_tokenized.hpp"

namespace sarvik {
namespace {

using mcp::json::Error;
using mcp::json::OrderedValue;
using mcp::json::Reader;

constexpr std::array<std::string_view, 5> kTokenKeys = {"offset_from", "offset_to", "position", "text",
                                                        "position_length"};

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
  if (auto begun = reader.begin_array("a sequence"); !begun) {
    return std::unexpected(begun.error());
  }
  std::vector<Token> tokens;
  while (true) {
    auto more = reader.next_element();
    if (!more) {
      return std::unexpected(more.error());
    }
    if (!*more) {
      return tokens;
    }
    auto token = read_token(reader);
    if (!token) {
      return std::unexpected(token.error());
    }
    tokens.push_back(std::move(*token));
  }
}

}  // namespace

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
  return mcp::json::write_compact(pre_tokenized_to_json(value));
}

std::expected<Token, Error> read_token(Reader& reader) {
  Token token;
  const auto next = reader.peek();
  if (next == '[') {
    if (auto begun = reader.begin_array("struct Token"); !begun) {
      return std::unexpected(begun.error());
    }
    for (std::size_t i = 0; i < kTokenKeys.size(); ++i) {
      auto more = reader.next_element();
      if (!more) {
        return std::unexpected(more.error());
      }
      if (!*more) {
        return std::unexpected(reader.fail(mcp::json::invalid_length(i, "struct Token with 5 elements")));
      }
      if (auto read = read_token_member(reader, i, token); !read) {
        return std::unexpected(read.error());
      }
    }
    if (auto closed = reader.end_array(); !closed) {
      return std::unexpected(closed.error());
    }
    return token;
  }
  if (next != '{') {
    return std::unexpected(reader.invalid_type("struct Token"));
  }
  if (auto begun = reader.begin_object("struct Token"); !begun) {
    return std::unexpected(begun.error());
  }
  std::array<bool, 5> seen{};
  while (true) {
    auto key = reader.next_key();
    if (!key) {
      return std::unexpected(key.error());
    }
    if (!*key) {
      break;
    }
    std::size_t i = 0;
    while (i < kTokenKeys.size() && kTokenKeys[i] != **key) {
      ++i;
    }
    if (i == kTokenKeys.size()) {
      if (auto skipped = reader.skip_value(); !skipped) {
        return std::unexpected(skipped.error());
      }
      continue;
    }
    if (seen[i]) {
      return std::unexpected(reader.fail(mcp::json::duplicate_field(kTokenKeys[i])));
    }
    seen[i] = true;
    if (auto read = read_token_member(reader, i, token); !read) {
      return std::unexpected(read.error());
    }
  }
  for (std::size_t i = 0; i < kTokenKeys.size(); ++i) {
    if (!seen[i]) {
      return std::unexpected(reader.fail(mcp::json::missing_field(kTokenKeys[i])));
    }
  }
  return token;
}

std::expected<PreTokenizedString, Error> read_pre_tokenized(Reader& reader) {
  PreTokenizedString value;
  const auto next = reader.peek();
  if (next == '[') {
    if (auto begun = reader.begin_array("struct PreTokenizedString"); !begun) {
      return std::unexpected(begun.error());
    }
    for (std::size_t i = 0; i < 2; ++i) {
      auto more = reader.next_element();
      if (!more) {
        return std::unexpected(more.error());
      }
      if (!*more) {
        return std::unexpected(reader.fail(mcp::json::invalid_length(i, "struct PreTokenizedString with 2 elements")));
      }
      if (i == 0) {
        auto text = reader.read_string("a string");
        if (!text) {
          return std::unexpected(text.error());
        }
        value.text = std::move(*text);
      } else {
        auto tokens = read_tokens(reader);
        if (!tokens) {
          return std::unexpected(tokens.error());
        }
        value.tokens = std::move(*tokens);
      }
    }
    if (auto closed = reader.end_array(); !closed) {
      return std::unexpected(closed.error());
    }
    return value;
  }
  if (next != '{') {
    return std::unexpected(reader.invalid_type("struct PreTokenizedString"));
  }
  if (auto begun = reader.begin_object("struct PreTokenizedString"); !begun) {
    return std::unexpected(begun.error());
  }
  bool has_text = false;
  bool has_tokens = false;
  while (true) {
    auto key = reader.next_key();
    if (!key) {
      return std::unexpected(key.error());
    }
    if (!*key) {
      break;
    }
    if (**key == "text") {
      if (has_text) {
        return std::unexpected(reader.fail(mcp::json::duplicate_field("text")));
      }
      has_text = true;
      auto text = reader.read_string("a string");
      if (!text) {
        return std::unexpected(text.error());
      }
      value.text = std::move(*text);
    } else if (**key == "tokens") {
      if (has_tokens) {
        return std::unexpected(reader.fail(mcp::json::duplicate_field("tokens")));
      }
      has_tokens = true;
      auto tokens = read_tokens(reader);
      if (!tokens) {
        return std::unexpected(tokens.error());
      }
      value.tokens = std::move(*tokens);
    } else if (auto skipped = reader.skip_value(); !skipped) {
      return std::unexpected(skipped.error());
    }
  }
  if (!has_text) {
    return std::unexpected(reader.fail(mcp::json::missing_field("text")));
  }
  if (!has_tokens) {
    return std::unexpected(reader.fail(mcp::json::missing_field("tokens")));
  }
  return value;
}

std::expected<PreTokenizedString, Error> pre_tokenized_from_json_text(std::string_view text) {
  Reader reader(text, mcp::json::NullWord::Null);
  auto value = read_pre_tokenized(reader);
  if (!value) {
    return value;
  }
  if (auto finished = reader.finish(); !finished) {
    return std::unexpected(finished.error());
  }
  return value;
}

}  // namespace sarvik
