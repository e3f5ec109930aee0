#include "mcp/initialize.hpp"

#include <utility>

namespace mcp {

json::Value initialize_result(std::string_view server_name, bool with_resources) {
  json::Value capabilities{{"tools", json::Value::object()}};
  if (with_resources) capabilities["resources"] = json::Value::object();
  return json::Value{{"capabilities", std::move(capabilities)},
                     {"protocolVersion", kProtocolVersion},
                     {"serverInfo", json::Value{{"name", server_name}, {"version", kServerVersion}}}};
}

}  // namespace mcp
