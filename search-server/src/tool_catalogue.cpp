/*
 * Builds the tool descriptors that a tools/list reply announces. Each Tool pairs a name and
 * description with an input schema. input_schema makes that schema from a map of properties and,
 * optionally, a list of required property names. Each property comes from schema_property, with a
 * default value as an optional third argument; string_list builds array properties whose items
 * must be strings. The push_back order is the order clients see, and the end-to-end test's
 * expected tools text depends on it.
 */
#include "tool_catalogue.hpp"

namespace lorvex {
namespace {

using mcp::input_schema;
using corvel::json::Value;
using mcp::schema_property;

// Starts from an "array" property and adds an "items" schema so that every element must be a
// string; the "tags" and "include_directories" parameters use it.
Value string_list(const char* description) {
  Value p = schema_property("array", description);
  p["items"] = Value{{"type", "string"}};
  return p;
}

}  // namespace

std::vector<Tool> get_tools() {
  std::vector<Tool> tools;
  // Only "query" is required here; the schema announces defaults of false for case_sensitive and
  // whole_word and 50 for max_results.
  tools.push_back(Tool{
      "search_content", "Search for text content within markdown files in the vault",
      input_schema(Value{{"query", schema_property("string", "Search query text")},
                         {"case_sensitive",
                          schema_property("boolean", "Whether search should be case sensitive", false)},
                         {"whole_word", schema_property("boolean", "Match whole words only", false)},
                         {"max_results",
                          schema_property("number", "Maximum number of results to return", 50)}},
                   {"query"})});
  // "tags" is required, and "match_all" is announced with a default of false, which means any tag
  // matches (OR).
  tools.push_back(Tool{
      "search_by_tag", "Find all markdown files containing specific tags",
      input_schema(Value{{"tags", string_list("Tags to search for (without # prefix)")},
                         {"match_all", schema_property("boolean",
                                                       "Whether to match all tags (AND) or any tag (OR)",
                                                       false)}},
                   {"tags"})});
  // This descriptor and the two after it pass no required list, so every one of their properties
  // is optional.
  tools.push_back(Tool{
      "find_links", "Find all links (wiki-style [[]] and markdown []()) in vault",
      input_schema(Value{{"target", schema_property("string", "Optional: Find links to specific target")},
                         {"include_external", schema_property("boolean", "Include external URLs", true)}})});
  tools.push_back(Tool{
      "find_orphaned_notes", "Find notes that have no incoming links",
      input_schema(Value{{"include_directories",
                          string_list("Directories to include in search (default: all)")}})});
  tools.push_back(Tool{
      "extract_highlights", "Extract all highlighted text (==text==) from vault",
      input_schema(Value{{"group_by_file", schema_property("boolean", "Group highlights by file", true)}})});
  // The vector is returned in push_back order, which is the catalogue order named in the header.
  return tools;
}

}  // namespace lorvex
