/*
 * Builds the "initialize" result: capabilities with an empty "tools" object and, when asked, an
 * empty "resources" object, plus the protocol version and serverInfo with its name and version.
 */
#include "mcp/initialize.hpp"

#include <utility>

namespace mcp {

corvel::json::Value initialize_result(std::string_view server_name, bool with_resources) {
  corvel::json::Value capabilities{{"tools", corvel::json::Value::object()}};
  if (with_resources) capabilities["resources"] = corvel::json::Value::object();
  return corvel::json::Value{{"capabilities", std::move(capabilities)},
                     {"protocolVersion", kProtocolVersion},
                     {"serverInfo", corvel::json::Value{{"name", server_name}, {"version", kServerVersion}}}};
}

}  // namespace mcp
