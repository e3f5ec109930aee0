#pragma once
// The five tool descriptors that "tools/list" announces.

#include <vector>

#include "mcp/tool.hpp"

namespace lorvex {

/// A tool descriptor, in the form all servers share.
using mcp::Tool;

/// The five descriptors in catalogue order: "search_content", "search_by_tag",
/// "find_links", "find_orphaned_notes", "extract_highlights".
[[nodiscard]] std::vector<Tool> get_tools();

}  // namespace lorvex
