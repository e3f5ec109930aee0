/*
 * Builds the git server's tool catalogue: ten descriptors, each pairing a name and a description
 * with an input schema that input_schema makes from schema_property entries. Only git_add and
 * git_commit name required properties. The defaults written into the schemas are schema text for
 * the client: limit 10, oneline true, list true, remote "origin", action "save" and staged false.
 * This code does not apply them to any arguments. The order of the push_back calls is the order in
 * which clients see the tools.
 */
#include "git_server.hpp"

namespace tandrel {

using mcp::input_schema;
using corvel::json::Value;
using mcp::schema_property;

std::vector<Tool> GitServer::get_tools() {
  // files and action are built ahead of the list because they need more than schema_property
  // gives: an items type for the array, and an enum that limits the stash action to save, pop or
  // list.
  Value files = schema_property("array", "Files to stage (use \".\" for all files)");
  files["items"] = Value{{"type", "string"}};
  Value action = schema_property("string", "Stash action to perform", "save");
  action["enum"] = Value::array({"save", "pop", "list"});

  std::vector<Tool> tools;
  // git_status and git_init take no arguments, so their schema holds an empty property object.
  tools.push_back(Tool{"git_status", "Get the current git status of the vault", input_schema(Value::object())});
  // The second argument of input_schema names the required properties; here only "files", and
  // "message" for git_commit below.
  tools.push_back(Tool{"git_add", "Stage files for commit", input_schema({{"files", files}}, {"files"})});
  tools.push_back(Tool{"git_commit", "Create a commit with staged changes",
                       input_schema({{"message", schema_property("string", "Commit message")}}, {"message"})});
  tools.push_back(Tool{
      "git_diff", "Show differences in files",
      input_schema({{"staged", schema_property("boolean", "Show staged changes instead of unstaged", false)},
                    {"file", schema_property("string", "Specific file to show diff for")}})});
  tools.push_back(Tool{"git_log", "Show commit history",
                       input_schema({{"limit", schema_property("number", "Number of commits to show", 10)},
                                     {"oneline", schema_property("boolean", "Show in compact format", true)}})});
  // None of create, checkout and list is required, so a call with an empty object still matches
  // this schema.
  tools.push_back(Tool{"git_branch", "List or create branches",
                       input_schema({{"create", schema_property("string", "Name of branch to create")},
                                     {"checkout", schema_property("string", "Branch to checkout")},
                                     {"list", schema_property("boolean", "List all branches", true)}})});
  tools.push_back(Tool{
      "git_push", "Push commits to remote repository",
      input_schema({{"remote", schema_property("string", "Remote name", "origin")},
                    {"branch", schema_property("string", "Branch to push (default: current branch)")}})});
  tools.push_back(Tool{"git_pull", "Pull changes from remote repository",
                       input_schema({{"remote", schema_property("string", "Remote name", "origin")},
                                     {"branch", schema_property("string", "Branch to pull")}})});
  tools.push_back(Tool{"git_init", "Initialize a new git repository in the vault", input_schema(Value::object())});
  tools.push_back(Tool{"git_stash", "Stash or restore uncommitted changes",
                       input_schema({{"action", action},
                                     {"message", schema_property("string", "Message for stash save")}})});
  // Ten descriptors, built afresh on each call since nothing here is cached.
  return tools;
}

}  // namespace tandrel
