#pragma once
// The MCP tool records every server writes the same way: the tool descriptor
// of "tools/list" with the builders of its argument schema, and the result of
// "tools/call". Values are written with their keys in ascending order, so a
// descriptor reads {"description","inputSchema","name"} on the wire and a text
// item {"text","type"}.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvel/json.hpp"

namespace mcp {

/// One tool descriptor: its name, a one-line description and the JSON schema
/// of its arguments (see input_schema).
struct Tool {
  std::string name;
  std::string description;
  corvel::json::Value input_schema;
};

/// {"name", "description", "inputSchema"} of one descriptor.
[[nodiscard]] corvel::json::Value to_value(const Tool& tool);

/// {"tools": [descriptors]} in the order given.
[[nodiscard]] corvel::json::Value tools_list_result(std::span<const Tool> tools);

/// One property of an argument schema: {"type", "description"}.
[[nodiscard]] corvel::json::Value schema_property(std::string_view type, std::string_view description);
/// The same with its "default" value.
[[nodiscard]] corvel::json::Value schema_property(std::string_view type, std::string_view description,
                                          corvel::json::Value fallback);

/// An argument schema: {"type":"object","properties":properties} and, only
/// when the tool has required arguments, "required": their names.
[[nodiscard]] corvel::json::Value input_schema(corvel::json::Value properties,
                                       std::vector<std::string> required = {});

/// One item of a tool result's content.
struct Content {
  std::string type;
  std::string text;
};

/// The result of "tools/call": the content items and, when set, "isError".
struct ToolCallResult {
  std::vector<Content> content;
  std::optional<bool> is_error;
};

/// {"content": [{"text", "type"}...]} plus "isError" when it is set.
[[nodiscard]] corvel::json::Value to_value(ToolCallResult result);

/// The result of one text item: {"content":[{"text":text,"type":"text"}]},
/// with "isError": true when `is_error` is set.
[[nodiscard]] corvel::json::Value text_result(std::string text, bool is_error = false);

/// What a tool answers: a JSON value, or that value already written as
/// two-space pretty JSON text by a tool that writes its answer itself (a
/// large answer then skips building values and writing them back).
class ToolAnswer {
 public:
  /// An answer given as a value; implicit, as most tools answer with one.
  ToolAnswer(corvel::json::Value value) : value_(std::move(value)) {}

  /// An answer already written: `text` must be the bytes write_pretty gives
  /// for the value it stands for.
  [[nodiscard]] static ToolAnswer from_pretty_text(std::string text);

  /// The answer as two-space pretty JSON text.
  [[nodiscard]] std::string take_pretty_text() &&;

 private:
  ToolAnswer() = default;
  corvel::json::Value value_;
  std::optional<std::string> text_;
};

}  // namespace mcp
