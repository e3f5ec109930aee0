/*
 * Connects the request loop to the tools: run hands the loop two callbacks that call back into
 * this object, and handle_tool_call routes each call by its exact name. All tools but
 * search_content rescan the vault through vault_path_. search_content alone reads the shared index
 * slot, which initialize_index must fill first; until then it fails with kIndexNotInitialized. Its
 * result is written directly as pretty JSON text by write_content_search_result.
 */
#include "search_server.hpp"

#include <unistd.h>

#include <charconv>
#include <iterator>

#include "corvel/utf8.hpp"
#include "diagnostics.hpp"
#include "match_finder.hpp"
#include "scan_tools.hpp"

namespace lorvex {

using corvel::json::Value;

SearchServer::SearchServer(std::string vault_path)
    : vault_path_(std::move(vault_path)), index_(std::make_shared<IndexSlot>()) {}

std::expected<void, std::string> SearchServer::initialize_index() {
  // The index is built before the slot is locked, so a long build never holds the lock.
  std::expected<SearchIndex, std::string> built = build_search_index(vault_path_);
  if (!built) return std::unexpected(std::move(built.error()));
  {
    IndexSlot::Access access = index_->lock();
    access.index().emplace(std::move(*built));
  }
  return {};
}

std::vector<Tool> SearchServer::get_tools() const { return lorvex::get_tools(); }

std::expected<mcp::ToolAnswer, std::string> SearchServer::handle_tool_call(std::string_view name,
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
  // Names are compared exactly, so "Search_By_Tag" lands here.
  return std::unexpected("Unknown tool: " + std::string(name));
}

std::expected<mcp::ToolAnswer, std::string> SearchServer::search_content(const Value& arguments) {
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
  return mcp::ToolAnswer::from_pretty_text(write_content_search_result(*hits, *args));
}

namespace {

void append_number(std::string& out, std::uint64_t number) {
  // 24 bytes hold the 20 digits of the largest uint64_t, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
  out.append(digits, end);
}

}  // namespace

// The layout is write_pretty's: two spaces per level, "key": value, one
// member or element per line; "matches" is never empty, so only the outer
// array can be "[]".
std::string write_content_search_result(const std::vector<IndexHit>& hits, const SearchContentArgs& args) {
  std::string out = "[";
  for (const IndexHit& hit : hits) {
    if (!hit.path || !hit.content) continue;
    std::uint64_t total = 0;
    for_each_match_in_content(
        *hit.content, args.query, args.case_sensitive, args.whole_word,
        [&](std::uint64_t line, std::uint64_t column, std::string_view context) {
          // The file object is opened lazily at its first match, so a hit without occurrences
          // writes nothing; out.size() == 1 means only "[" has been written, so no comma precedes
          // the first object.
          if (total == 0) {
            out += out.size() == 1 ? "\n  {\n    \"file\": " : ",\n  {\n    \"file\": ";
            corvel::json::append_string(out, *hit.path);
            out += ",\n    \"matches\": [\n      {\n        \"column\": ";
          } else {
            out += ",\n      {\n        \"column\": ";
          }
          ++total;
          append_number(out, column);
          out += ",\n        \"context\": ";
          corvel::json::append_string(out, context);
          out += ",\n        \"line\": ";
          append_number(out, line);
          out += "\n      }";
        });
    // total stays 0 only when nothing was written for this hit, so skipping here leaves no
    // half-open object behind.
    if (total == 0) continue;
    out += "\n    ],\n    \"totalMatches\": ";
    append_number(out, total);
    out += "\n  }";
  }
  // With no file written, out is still "[" and becomes "[]"; otherwise the array closes on its own
  // line.
  out += out.size() == 1 ? "]" : "\n]";
  return out;
}

mcp::RunOutcome SearchServer::run() {
  // The lambdas capture this, so every callback runs on this server while the loop below blocks.
  const mcp::ToolServer served{
      .server_name = kServerName,
      .tools = [this] { return get_tools(); },
      .call_tool = [this](std::string_view name, const Value& arguments) {
        return handle_tool_call(name, arguments);
      },
  };
  // Requests are read from descriptor 0 and answers written to descriptor 1; diagnostics renders
  // the input/output failure that stops the loop.
  return mcp::run_lenient_loop(served, diagnostics, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace lorvex
