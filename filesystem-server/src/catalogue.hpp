#pragma once
// The tool catalogue that "tools/list" announces: seven descriptors in a
// fixed order, each with its argument schema.

#include <vector>

#include "protocol.hpp"

namespace pelmora {

/// The seven tool descriptors, built afresh: "list_files", "read_file",
/// "write_file", "create_directory", "delete_file", "move_file", "search_files".
[[nodiscard]] std::vector<protocol::Tool> tool_catalogue();

}  // namespace pelmora
