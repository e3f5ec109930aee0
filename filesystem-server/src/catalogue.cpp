/*
 * Builds the tool descriptors announced to clients, each a name, a description and an input
 * schema. A small list of Property rows feeds schema(), which turns every row into a schema
 * property and wraps them with the required names. tool() then pairs the schema with the name and
 * description. tool_catalogue() pushes the descriptors in one fixed order, so that order is the
 * order clients see.
 */
#include "catalogue.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mcp/tool.hpp"

namespace pelmora {

using corvel::json::Value;

namespace {

// One argument row of a schema; an empty default_value means the property is written without a
// default.
struct Property {
  const char* name;
  const char* type;
  const char* description;
  std::optional<Value> default_value;
};

// Each row becomes an entry keyed by its name, and the two-argument schema_property form is used
// when no default is given. `required` is passed through unchanged, so an empty list makes every
// argument optional.
Value schema(const std::vector<Property>& properties, std::vector<std::string> required) {
  Value props = Value::object();
  for (const Property& p : properties) {
    props[p.name] = p.default_value ? mcp::schema_property(p.type, p.description, *p.default_value)
                                    : mcp::schema_property(p.type, p.description);
  }
  return mcp::input_schema(std::move(props), std::move(required));
}

protocol::Tool tool(const char* name, const char* description, Value input_schema) {
  return protocol::Tool{name, description, std::move(input_schema)};
}

}  // namespace

// Builds a new vector on every call. Reordering the push_back calls changes the announced order.
std::vector<protocol::Tool> tool_catalogue() {
  std::vector<protocol::Tool> tools;
  // No argument is required here: path falls back to "." and include_hidden to false.
  tools.push_back(tool(
      "list_files", "List files and directories in a given path within the vault",
      schema({{"path", "string", "Path relative to vault root (default: root)", Value(".")},
              {"include_hidden", "boolean", "Include hidden files (starting with .)", Value(false)}},
             {})));
  tools.push_back(tool("read_file", "Read the contents of a file in the vault",
                       schema({{"path", "string", "Path to file relative to vault root", {}}},
                              {"path"})));
  tools.push_back(tool("write_file", "Write or update a file in the vault",
                       schema({{"path", "string", "Path to file relative to vault root", {}},
                               {"content", "string", "Content to write to the file", {}}},
                              {"path", "content"})));
  tools.push_back(tool("create_directory", "Create a new directory in the vault",
                       schema({{"path", "string", "Path to directory relative to vault root", {}}},
                              {"path"})));
  // Only the path is required; the description speaks of a file or an empty directory alike.
  tools.push_back(tool(
      "delete_file", "Delete a file or empty directory in the vault",
      schema({{"path", "string", "Path to file or directory relative to vault root", {}}},
             {"path"})));
  tools.push_back(tool("move_file", "Move or rename a file or directory in the vault",
                       schema({{"source", "string", "Source path relative to vault root", {}},
                               {"destination", "string", "Destination path relative to vault root", {}}},
                              {"source", "destination"})));
  // Only pattern is required; the starting path falls back to "." like list_files.
  tools.push_back(tool(
      "search_files", "Search for files by name pattern in the vault",
      schema({{"pattern", "string", "Search pattern (supports * and ? wildcards)", {}},
              {"path", "string", "Starting path for search (default: root)", Value(".")}},
             {"pattern"})));
  return tools;
}

}  // namespace pelmora
