#pragma once
// The five tool descriptors that "tools/list" announces.

#include <string>
#include <vector>

#include "mcp/json.hpp"

namespace lorvex {

/// The descriptor of one tool: name, description and the JSON schema of its
/// arguments ("type" "object", "properties", and "required" only where the tool
/// has a required argument).
struct Tool {
  std::string name;
  std::string description;
  mcp::json::Value input_schema;

  /// {"description", "inputSchema", "name"}.
  [[nodiscard]] mcp::json::Value to_json() const;
};

/// The five descriptors in catalogue order: "search_content", "search_by_tag",
/// "find_links", "find_orphaned_notes", "extract_highlights".
[[nodiscard]] std::vector<Tool> get_tools();

}  // namespace lorvex
