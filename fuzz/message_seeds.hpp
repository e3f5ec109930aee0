#pragma once
// Messages a client sends, written by the servers' own message writer: the
// shared material of the JSON and framing seeds.

#include <string>
#include <utility>
#include <vector>

#include "mcp/envelope.hpp"
#include "corvel/json.hpp"

namespace corvel::fuzz {

/// (seed name, compact JSON text of one message).
[[nodiscard]] inline std::vector<std::pair<std::string, std::string>> client_messages() {
  using corvel::json::Value;
  auto request = [](Value id, std::string method, Value params) {
    return mcp::write_message(
        mcp::Message{"2.0", mcp::MessageBody{mcp::MessageBody::Request{std::move(id), std::move(method), std::move(params)}}});
  };
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("initialize",
                   request(1, "initialize",
                           Value{{"protocolVersion", "2024-11-05"},
                                 {"capabilities", Value{{"roots", Value{{"listChanged", true}}}}},
                                 {"clientInfo", Value{{"name", "fuzz"}, {"version", "1.0"}}}}));
  out.emplace_back("tools_list", request("a-7", "tools/list", Value::object()));
  out.emplace_back("tools_call",
                   request(3, "tools/call",
                           Value{{"name", "read_file"}, {"arguments", Value{{"path", "notes/caf\u00e9 \u2615.md"}}}}));
  out.emplace_back("null_id", request(nullptr, "tools/call", Value{{"name", "search"}, {"arguments", Value{{"query", "a \"b\"\n"}, {"limit", 10}}}}));
  out.emplace_back("response", mcp::write_message(mcp::error_reply(9, mcp::kMethodNotFound, "Method not found: x")));
  return out;
}

}  // namespace corvel::fuzz
