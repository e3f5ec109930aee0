#pragma once
// Helpers of the end-to-end tests: starting lorvex on a vault in either
// framing, and the expected reply texts.

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "corvel/json.hpp"
#include "mcp/testing/files.hpp"
#include "mcp/testing/process.hpp"
#include "mcp/testing/session.hpp"

namespace lorvex::e2e {

using mcp::testing::Framing;

inline std::string framing_name(const ::testing::TestParamInfo<Framing>& info) {
  return mcp::testing::framing_name(info.param);
}

/// A scratch folder that outlives the server process started beside it.
struct ScratchTemp {
  mcp::testing::TempDir temp;
};

/// lorvex started in `vault`, with HOME in a scratch folder, MCP_DEBUG unset
/// unless `debug` is given, and its temporary location (where it builds its
/// index) in `temp_location`, or in a scratch folder of its own.
class Server : private ScratchTemp, public mcp::testing::FramedSession {
 public:
  Server(const std::filesystem::path& vault, Framing framing,
         std::optional<std::string> debug = std::nullopt, std::vector<std::string> args = {},
         std::optional<std::filesystem::path> temp_location = std::nullopt)
      : FramedSession(framing, options(vault, framing, debug, std::move(args),
                                       temp_location ? *temp_location : temp.path())) {}

  /// The reply to a tools/call of `tool` with `arguments` (JSON text), id 1.
  std::string call(std::string_view tool, std::string_view arguments) {
    return FramedSession::call(1, tool, arguments);
  }

 private:
  static mcp::testing::ProcessOptions options(const std::filesystem::path& vault, Framing framing,
                                              const std::optional<std::string>& debug,
                                              std::vector<std::string> args,
                                              const std::filesystem::path& temp_location) {
    mcp::testing::ProcessOptions o;
    o.program = CORVEL_PROGRAM_PATH;
    o.args = std::move(args);
    if (framing == Framing::Line) o.args.push_back("--line-transport");
    o.working_directory = vault.string();
    o.set_env("TMPDIR", temp_location.string());
    if (debug) o.set_env("MCP_DEBUG", *debug);
    return o;
  }
};

/// The reply of a tool call with id 1 whose result text is `text`.
inline std::string tool_reply(std::string_view text) { return mcp::testing::text_result_reply(1, text); }

/// The reply of a tool call with id 1 that failed with `message`, as each
/// framing words it.
inline std::string tool_failure(Framing framing, std::string_view message) {
  if (framing == Framing::Line) {
    return R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"data":null,"message":)" +
           corvel::json::write_string(message) + "}}";
  }
  return R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":)" +
         corvel::json::write_string("Tool execution error: " + std::string(message)) + "}}";
}

/// Position of `name` in the system's listing of `dir`.
inline std::size_t listing_position(const std::filesystem::path& dir, const std::string& name) {
  std::size_t position = 0;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return 0;
  while (dirent* entry = readdir(handle)) {
    if (name == entry->d_name) break;
    ++position;
  }
  closedir(handle);
  return position;
}

/// The relative paths sorted in the order a depth-first walk over the system's
/// listings meets them.
inline std::vector<std::string> in_walk_order(const std::filesystem::path& vault,
                                              std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
    const std::filesystem::path pa(a), pb(b);
    std::filesystem::path dir = vault;
    auto ia = pa.begin(), ib = pb.begin();
    while (ia != pa.end() && ib != pb.end() && *ia == *ib) dir /= *ia++, ++ib;
    if (ia == pa.end() || ib == pb.end()) return false;
    return listing_position(dir, ia->string()) < listing_position(dir, ib->string());
  });
  return paths;
}

/// Items of a pretty-printed top-level array, joined in the given order.
inline std::string pretty_array(const std::vector<std::string>& items) {
  if (items.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += items[i];
    out += i + 1 < items.size() ? ",\n" : "\n";
  }
  return out + "]";
}

}  // namespace lorvex::e2e
