#include "tool_catalogue.hpp"

namespace lorvex {
namespace {

using mcp::json::Value;

Value property(const char* type, const char* description) {
  return Value{{"type", type}, {"description", description}};
}

Value property(const char* type, const char* description, Value fallback) {
  Value p = property(type, description);
  p["default"] = std::move(fallback);
  return p;
}

Value string_list(const char* description) {
  Value p = property("array", description);
  p["items"] = Value{{"type", "string"}};
  return p;
}

Value schema(Value properties, std::vector<std::string> required = {}) {
  Value s{{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) s["required"] = required;
  return s;
}

}  // namespace

Value Tool::to_json() const {
  return Value{{"name", name}, {"description", description}, {"inputSchema", input_schema}};
}

std::vector<Tool> get_tools() {
  std::vector<Tool> tools;
  tools.push_back(Tool{
      "search_content", "Search for text content within markdown files in the vault",
      schema(Value{{"query", property("string", "Search query text")},
                   {"case_sensitive",
                    property("boolean", "Whether search should be case sensitive", false)},
                   {"whole_word", property("boolean", "Match whole words only", false)},
                   {"max_results",
                    property("number", "Maximum number of results to return", 50)}},
             {"query"})});
  tools.push_back(Tool{
      "search_by_tag", "Find all markdown files containing specific tags",
      schema(Value{{"tags", string_list("Tags to search for (without # prefix)")},
                   {"match_all", property("boolean",
                                          "Whether to match all tags (AND) or any tag (OR)", false)}},
             {"tags"})});
  tools.push_back(Tool{
      "find_links", "Find all links (wiki-style [[]] and markdown []()) in vault",
      schema(Value{{"target", property("string", "Optional: Find links to specific target")},
                   {"include_external", property("boolean", "Include external URLs", true)}})});
  tools.push_back(Tool{
      "find_orphaned_notes", "Find notes that have no incoming links",
      schema(Value{{"include_directories",
                    string_list("Directories to include in search (default: all)")}})});
  tools.push_back(Tool{
      "extract_highlights", "Extract all highlighted text (==text==) from vault",
      schema(Value{{"group_by_file", property("boolean", "Group highlights by file", true)}})});
  return tools;
}

}  // namespace lorvex
