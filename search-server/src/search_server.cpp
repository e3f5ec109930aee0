#include "search_server.hpp"

#include <unistd.h>

#include "corvel/utf8.hpp"
#include "diagnostics.hpp"
#include "match_finder.hpp"
#include "mcp/framing.hpp"
#include "mcp/initialize.hpp"
#include "mcp/stdio.hpp"
#include "scan_tools.hpp"

namespace lorvex {

using corvel::json::Value;

SearchServer::SearchServer(std::string vault_path)
    : vault_path_(std::move(vault_path)), index_(std::make_shared<IndexSlot>()) {}

std::expected<void, std::string> SearchServer::initialize_index() {
  std::expected<SearchIndex, std::string> built = build_search_index(vault_path_);
  if (!built) return std::unexpected(std::move(built.error()));
  {
    IndexSlot::Access access = index_->lock();
    access.index() = std::move(*built);
  }
  return {};
}

std::vector<Tool> SearchServer::get_tools() const { return lorvex::get_tools(); }

std::expected<Value, std::string> SearchServer::handle_tool_call(std::string_view name,
                                                                  const Value& arguments) {
  if (name == "search_content") return search_content(arguments);
  if (name == "search_by_tag") {
    auto args = decode_search_by_tag_args(arguments);
    if (!args) return std::unexpected(std::move(args.error()));
    return search_by_tag(vault_path_, *args);
  }
  if (name == "find_links") {
    auto args = decode_find_links_args(arguments);
    if (!args) return std::unexpected(std::move(args.error()));
    return find_links(vault_path_, *args);
  }
  if (name == "find_orphaned_notes") {
    auto args = decode_find_orphaned_notes_args(arguments);
    if (!args) return std::unexpected(std::move(args.error()));
    return find_orphaned_notes(vault_path_, *args);
  }
  if (name == "extract_highlights") {
    auto args = decode_extract_highlights_args(arguments);
    if (!args) return std::unexpected(std::move(args.error()));
    return extract_highlights(vault_path_, *args);
  }
  return std::unexpected("Unknown tool: " + std::string(name));
}

std::expected<Value, std::string> SearchServer::search_content(const Value& arguments) {
  auto args = decode_search_content_args(arguments);
  if (!args) return std::unexpected(std::move(args.error()));
  // The top-documents collector needs room for at least one hit.
  if (args->max_results == 0) return std::unexpected(invalid_arguments("max_results must be at least 1"));

  IndexSlot::Access access = index_->lock();  // held to the end of the call
  std::optional<SearchIndex>& index = access.index();
  if (!index) return std::unexpected(std::string(kIndexNotInitialized));

  // With whole_word the query language reads the quoted text as a phrase; the
  // rescan always looks for the text as given.
  const std::string query_text = args->whole_word ? "\"" + args->query + "\"" : args->query;
  auto hits = search_index(*index, query_text, args->max_results);
  if (!hits) return std::unexpected(std::move(hits.error()));
  return content_search_result(*hits, *args);
}

Value content_search_result(const std::vector<IndexHit>& hits, const SearchContentArgs& args) {
  Value result = Value::array();
  for (const IndexHit& hit : hits) {
    if (!hit.path || !hit.content) continue;
    const std::vector<ContentMatch> matches =
        find_matches_in_content(*hit.content, args.query, args.case_sensitive, args.whole_word);
    if (matches.empty()) continue;
    Value items = Value::array();
    for (const ContentMatch& match : matches) items.push_back(to_json(match));
    result.push_back(
        Value{{"file", *hit.path}, {"matches", std::move(items)}, {"totalMatches", matches.size()}});
  }
  return result;
}

Value initialize_result(bool with_resources) {
  return mcp::initialize_result("norvane-search-corvel", with_resources);
}

Value tool_result(const Value& value) { return mcp::text_result(corvel::json::write_pretty(value)); }

mcp::Message SearchServer::handle_request(const mcp::MessageBody::Request& request) {
  if (request.method == "initialize") return mcp::result_reply(request.id, initialize_result(true));
  if (request.method == "tools/list") {
    return mcp::result_reply(request.id, mcp::tools_list_result(get_tools()));
  }
  if (request.method == "tools/call") {
    std::string name;
    Value arguments = Value::object();
    if (request.params.is_object()) {
      if (auto it = request.params.find("name"); it != request.params.end() && it->is_string()) {
        name = it->get<std::string>();
      }
      if (auto it = request.params.find("arguments"); it != request.params.end()) arguments = *it;
    }
    auto outcome = handle_tool_call(name, arguments);
    if (!outcome) {
      return mcp::error_reply(request.id, mcp::kInternalError,
                              "Tool execution error: " + outcome.error());
    }
    return mcp::result_reply(request.id, tool_result(*outcome));
  }
  return mcp::error_reply(request.id, mcp::kMethodNotFound, "Method not found: " + request.method);
}

std::expected<void, std::string> SearchServer::run() {
  mcp::BufferedReader input(STDIN_FILENO);
  mcp::FdWriter output(STDOUT_FILENO);
  for (;;) {
    auto frame = mcp::read_lenient_frame(input);
    if (!frame) return std::unexpected(frame.error().debug_text());
    if (!*frame) {
      if (debug_enabled()) report(EventLevel::Info, "Client disconnected");
      return {};
    }
    const std::string& body = **frame;
    if (debug_enabled()) report(EventLevel::Debug, "Received message: " + corvel::to_lossy_utf8(body));

    auto message = mcp::read_message(body);
    if (!message) {
      if (debug_enabled()) report(EventLevel::Error, "Failed to parse message: " + message.error().text());
      continue;
    }
    const mcp::MessageBody::Request* request = message->body.request();
    if (request == nullptr) continue;  // a response: nothing to answer

    const std::string reply = mcp::write_message(handle_request(*request));
    if (auto written = mcp::write_frame(output, reply); !written) {
      return std::unexpected(written.error().debug_text());
    }
    if (debug_enabled()) report(EventLevel::Debug, "Sent response: " + reply);
  }
}

}  // namespace lorvex
