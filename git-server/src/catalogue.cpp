#include "tandrel/git_server.hpp"

namespace tandrel {
namespace {

using mcp::json::Value;

Value property(std::string_view type, std::string_view description) {
  return Value{{"type", type}, {"description", description}};
}

Value schema(Value properties, std::vector<std::string> required = {}) {
  Value s{{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) s["required"] = std::move(required);
  return s;
}

Tool tool(std::string name, std::string description, Value input_schema) {
  return Tool{std::move(name), std::move(description), std::move(input_schema)};
}

}  // namespace

Value Tool::to_json() const {
  return Value{{"name", name}, {"description", description}, {"inputSchema", input_schema}};
}

std::vector<Tool> GitServer::get_tools() {
  std::vector<Tool> tools;
  tools.push_back(tool("git_status", "Get the current git status of the vault",
                       schema(Value::object())));

  Value files = property("array", "Files to stage (use \".\" for all files)");
  files["items"] = Value{{"type", "string"}};
  tools.push_back(tool("git_add", "Stage files for commit", schema({{"files", files}}, {"files"})));

  tools.push_back(tool("git_commit", "Create a commit with staged changes",
                       schema({{"message", property("string", "Commit message")}}, {"message"})));

  Value staged = property("boolean", "Show staged changes instead of unstaged");
  staged["default"] = false;
  tools.push_back(tool("git_diff", "Show differences in files",
                       schema({{"staged", staged},
                               {"file", property("string", "Specific file to show diff for")}})));

  Value limit = property("number", "Number of commits to show");
  limit["default"] = 10;
  Value oneline = property("boolean", "Show in compact format");
  oneline["default"] = true;
  tools.push_back(
      tool("git_log", "Show commit history", schema({{"limit", limit}, {"oneline", oneline}})));

  Value list = property("boolean", "List all branches");
  list["default"] = true;
  tools.push_back(tool("git_branch", "List or create branches",
                       schema({{"create", property("string", "Name of branch to create")},
                               {"checkout", property("string", "Branch to checkout")},
                               {"list", list}})));

  Value push_remote = property("string", "Remote name");
  push_remote["default"] = "origin";
  tools.push_back(
      tool("git_push", "Push commits to remote repository",
           schema({{"remote", push_remote},
                   {"branch", property("string", "Branch to push (default: current branch)")}})));

  Value pull_remote = property("string", "Remote name");
  pull_remote["default"] = "origin";
  tools.push_back(tool("git_pull", "Pull changes from remote repository",
                       schema({{"remote", pull_remote},
                               {"branch", property("string", "Branch to pull")}})));

  tools.push_back(tool("git_init", "Initialize a new git repository in the vault",
                       schema(Value::object())));

  Value action = property("string", "Stash action to perform");
  action["enum"] = Value::array({"save", "pop", "list"});
  action["default"] = "save";
  tools.push_back(tool("git_stash", "Stash or restore uncommitted changes",
                       schema({{"action", action},
                               {"message", property("string", "Message for stash save")}})));
  return tools;
}

}  // namespace tandrel
