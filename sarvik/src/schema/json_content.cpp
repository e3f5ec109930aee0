/*
 * Builds a JsonContent tree from a streaming reader. Objects keep their members as key/value pairs
 * in input order, arrays keep their elements, and anything else is read as one scalar. The tree
 * lets option readers inspect a value's shape before choosing how to decode it. invalid_type turns
 * a node's kind into messages such as "invalid type: sequence, expected a boolean".
 */
#include "sarvik/schema/json_content.hpp"

#include "corvel/json_record.hpp"

namespace sarvik {
namespace {

using corvel::json::Error;

}  // namespace

std::string JsonContent::kind_text() const {
  switch (kind) {
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    case Kind::Scalar: break;
  }
  // Scalars are described by their JSON kind, and null is worded as chosen by NullWord::Null.
  return corvel::json::kind_text(scalar, corvel::json::NullWord::Null);
}

corvel::json::Error invalid_type(const JsonContent& found, std::string_view what) {
  return corvel::json::Error{"invalid type: " + found.kind_text() + ", expected " + std::string(what)};
}

std::expected<JsonContent, corvel::json::Error> read_content(corvel::json::Reader& reader) {
  JsonContent content;
  const auto next = reader.peek();
  // The kind is chosen by peeking at the next character. Nested containers recurse, so stack depth
  // grows with the nesting of the input.
  if (next == '{') {
    content.kind = JsonContent::Kind::Object;
    // Repeated keys are all kept in order. Rejecting them is left to readers such as read_record.
    auto read = corvel::json::read_members(reader, "any value", [&](std::string key) -> std::expected<void, Error> {
      auto value = read_content(reader);
      if (!value) return std::unexpected(value.error());
      content.members.emplace_back(std::move(key), std::move(*value));
      return {};
    });
    if (!read) {
      return std::unexpected(read.error());
    }
  } else if (next == '[') {
    content.kind = JsonContent::Kind::Array;
    auto read = corvel::json::read_elements(reader, "any value", [&]() -> std::expected<void, Error> {
      auto value = read_content(reader);
      if (!value) return std::unexpected(value.error());
      content.elements.push_back(std::move(*value));
      return {};
    });
    if (!read) {
      return std::unexpected(read.error());
    }
  } else {
    auto value = reader.read_value();
    if (!value) {
      return std::unexpected(value.error());
    }
    content.scalar = std::move(*value);
  }
  return content;
}

}  // namespace sarvik
