#pragma once
// The search server's state, its tool dispatch and its Content-Length request
// loop.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/json.hpp"
#include "index_slot.hpp"
#include "mcp/request_loop.hpp"
#include "mcp/tool.hpp"
#include "tool_args.hpp"
#include "tool_catalogue.hpp"

namespace lorvex {

/// The "serverInfo" name of both framings.
inline constexpr std::string_view kServerName = "norvane-search-corvel";

/// The failure text of "search_content" while the index slot is empty.
inline constexpr std::string_view kIndexNotInitialized = "Index not initialized";

/// The server state both framings share: the vault path and the index slot.
class SearchServer {
 public:
  /// Takes the vault path over and creates the empty index slot.
  explicit SearchServer(std::string vault_path);

  [[nodiscard]] const std::string& vault_path() const { return vault_path_; }
  [[nodiscard]] IndexSlot& index_slot() { return *index_; }

  /// Builds the vault's full-text index and stores it in the slot; on failure
  /// the slot stays empty and the message is returned.
  [[nodiscard]] std::expected<void, std::string> initialize_index();

  /// The five tool descriptors in catalogue order.
  [[nodiscard]] std::vector<Tool> get_tools() const;

  /// Runs the named tool on its "arguments" value: its JSON result, or its
  /// failure text ("Unknown tool: {name}" for a name it does not serve).
  [[nodiscard]] std::expected<mcp::ToolAnswer, std::string> handle_tool_call(
      std::string_view name, const corvel::json::Value& arguments);

  /// "search_content": the literal occurrences of the query in the notes that
  /// the index ranks best, already written as pretty JSON text.
  [[nodiscard]] std::expected<mcp::ToolAnswer, std::string> search_content(
      const corvel::json::Value& arguments);

  /// The lenient Content-Length request loop over standard input and output:
  /// ends with success at the end of input, or with the diagnostic rendering
  /// of the input/output failure that stopped it.
  [[nodiscard]] mcp::RunOutcome run();

 private:
  std::string vault_path_;
  std::shared_ptr<IndexSlot> index_;
};

/// The "search_content" result for the hits of an index search, in hit order:
/// [{"file", "matches", "totalMatches"}] for each hit whose stored content
/// holds the query literally; hits without a text path or content, or without
/// an occurrence, are left out. Written straight as the two-space pretty JSON
/// text that write_pretty gives for that array, with no value built.
[[nodiscard]] std::string write_content_search_result(const std::vector<IndexHit>& hits,
                                                      const SearchContentArgs& args);

}  // namespace lorvex
