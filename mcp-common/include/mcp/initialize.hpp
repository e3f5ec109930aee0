#pragma once
// The "initialize" result the three servers give, whatever the client asks
// for: their protocol version, capabilities and server identity.

#include <string_view>

#include "corvel/json.hpp"

namespace mcp {

/// The protocol version every server answers with.
inline constexpr std::string_view kProtocolVersion = "2025-06-18";
/// The version every server gives in "serverInfo".
inline constexpr std::string_view kServerVersion = "1.0.0";

/// {"capabilities":{"resources":{},"tools":{}},"protocolVersion":"2025-06-18",
///  "serverInfo":{"name":server_name,"version":"1.0.0"}}; without "resources"
/// when `with_resources` is false.
[[nodiscard]] corvel::json::Value initialize_result(std::string_view server_name, bool with_resources = true);

}  // namespace mcp
