#include "sarvik/schema/json_content.hpp"

namespace sarvik {

std::string JsonContent::kind_text() const {
  switch (kind) {
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    case Kind::Scalar: break;
  }
  return mcp::json::kind_text(scalar, mcp::json::NullWord::Null);
}

mcp::json::Error invalid_type(const JsonContent& found, std::string_view what) {
  return mcp::json::Error{"invalid type: " + found.kind_text() + ", expected " + std::string(what)};
}

std::expected<JsonContent, mcp::json::Error> read_content(mcp::json::Reader& reader) {
  JsonContent content;
  const auto next = reader.peek();
  if (next == '{') {
    content.kind = JsonContent::Kind::Object;
    if (auto begun = reader.begin_object("any value"); !begun) {
      return std::unexpected(begun.error());
    }
    while (true) {
      auto key = reader.next_key();
      if (!key) {
        return std::unexpected(key.error());
      }
      if (!*key) {
        break;
      }
      auto value = read_content(reader);
      if (!value) {
        return std::unexpected(value.error());
      }
      content.members.emplace_back(std::move(**key), std::move(*value));
    }
  } else if (next == '[') {
    content.kind = JsonContent::Kind::Array;
    if (auto begun = reader.begin_array("any value"); !begun) {
      return std::unexpected(begun.error());
    }
    while (true) {
      auto more = reader.next_element();
      if (!more) {
        return std::unexpected(more.error());
      }
      if (!*more) {
        break;
      }
      auto value = read_content(reader);
      if (!value) {
        return std::unexpected(value.error());
      }
      content.elements.push_back(std::move(*value));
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
