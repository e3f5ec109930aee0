#include "mcp/tool.hpp"

#include <utility>

namespace mcp {

using corvel::json::Value;

Value to_value(const Tool& tool) {
  return Value{{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.input_schema}};
}

Value tools_list_result(std::span<const Tool> tools) {
  Value list = Value::array();
  for (const Tool& tool : tools) list.push_back(to_value(tool));
  return Value{{"tools", std::move(list)}};
}

Value schema_property(std::string_view type, std::string_view description) {
  return Value{{"type", type}, {"description", description}};
}

Value schema_property(std::string_view type, std::string_view description, Value fallback) {
  Value property = schema_property(type, description);
  property["default"] = std::move(fallback);
  return property;
}

Value input_schema(Value properties, std::vector<std::string> required) {
  Value schema{{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

Value to_value(const ToolCallResult& result) {
  Value content = Value::array();
  for (const Content& item : result.content) content.push_back(Value{{"type", item.type}, {"text", item.text}});
  Value out{{"content", std::move(content)}};
  if (result.is_error) out["isError"] = *result.is_error;
  return out;
}

Value text_result(std::string text, bool is_error) {
  // Built in place: the text, often the largest part of a reply, is moved, never copied.
  Value item = Value::object();
  item["text"] = std::move(text);
  item["type"] = "text";
  Value content = Value::array();
  content.push_back(std::move(item));
  Value out = Value::object();
  out["content"] = std::move(content);
  if (is_error) out["isError"] = true;
  return out;
}

ToolAnswer ToolAnswer::from_pretty_text(std::string text) {
  ToolAnswer answer;
  answer.text_ = std::move(text);
  return answer;
}

std::string ToolAnswer::take_pretty_text() && {
  if (text_) return std::move(*text_);
  return corvel::json::write_pretty(value_);
}

}  // namespace mcp
