/*
 * Runs GitServer as a tool server on standard input and output, listing its tools and passing each
 * named call and its arguments to handle_tool_call.
 */
#include <unistd.h>

#include "diagnostics.hpp"
#include "git_server.hpp"

namespace tandrel {

mcp::RunOutcome GitServer::run() {
  const mcp::ToolServer served{
      .server_name = "norvane-git-corvel",
      .tools = [] { return get_tools(); },
      .call_tool = [this](std::string_view name, corvel::json::Value arguments) {
        return handle_tool_call(name, std::move(arguments));
      },
  };
  return mcp::run_lenient_loop(served, diagnostics, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace tandrel
