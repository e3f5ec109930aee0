/*
 * Builds the JSON values an MCP server sends for tools: descriptors and the tools/list result,
 * input schemas assembled from properties, and tools/call results made of content items.
 * ToolAnswer holds either ready text or a JSON value and turns either into the reply text once.
 */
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
  // An empty list omits the "required" key entirely.
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

Value to_value(ToolCallResult result) {
  Value content = Value::array();
  for (Content& item : result.content) {
    // Moved in, never copied: the text is often the largest part of a reply.
    Value entry = Value::object();
    entry["text"] = std::move(item.text);
    entry["type"] = std::move(item.type);
    content.push_back(std::move(entry));
  }
  Value out = Value::object();
  out["content"] = std::move(content);
  // "isError" appears only when set, so an unset flag adds no key.
  if (result.is_error) out["isError"] = *result.is_error;
  return out;
}

Value text_result(std::string text, bool is_error) {
  ToolCallResult result{{Content{"text", std::move(text)}}, std::nullopt};
  // A false flag leaves is_error empty, so no "isError": false key is written.
  if (is_error) result.is_error = true;
  return to_value(std::move(result));
}

ToolAnswer ToolAnswer::from_pretty_text(std::string text) {
  ToolAnswer answer;
  answer.text_ = std::move(text);
  return answer;
}

// Rvalue-qualified because it moves the stored text out; call it only on an answer that is no
// longer needed.
std::string ToolAnswer::take_pretty_text() && {
  if (text_) return std::move(*text_);
  return corvel::json::write_pretty(value_);
}

}  // namespace mcp
