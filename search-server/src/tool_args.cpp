/*
 * Builds one decoding record per tool, each a function-local static made on the first call, and
 * runs it through decode, which wraps any decoder message in the shared "Invalid arguments: "
 * prefix.
 */
#include "tool_args.hpp"

#include "mcp/args.hpp"

namespace lorvex {
namespace {

template <class R>
std::expected<R, std::string> decode(const mcp::args::Record<R>& record,
                                     const corvel::json::Value& arguments) {
  auto decoded = record.decode(arguments);
  if (!decoded) return std::unexpected(invalid_arguments(decoded.error()));
  return std::move(*decoded);
}

}  // namespace

std::string invalid_arguments(std::string_view message) {
  // Example: search_content's own zero check reuses this, giving "Invalid arguments: max_results
  // must be at least 1".
  return "Invalid arguments: " + std::string(message);
}

std::expected<SearchContentArgs, std::string> decode_search_content_args(
    const corvel::json::Value& arguments) {
  // Static local initialization happens once, even with concurrent callers, so the record chain is
  // built on the first call only; the flag and count defaults here repeat the struct's
  // initializers.
  static const auto record = mcp::args::Record<SearchContentArgs>("SearchContentArgs")
                                 .text("query", &SearchContentArgs::query)
                                 .flag("case_sensitive", &SearchContentArgs::case_sensitive, false)
                                 .flag("whole_word", &SearchContentArgs::whole_word, false)
                                 .count("max_results", &SearchContentArgs::max_results, 50);
  return decode(record, arguments);
}

std::expected<SearchByTagArgs, std::string> decode_search_by_tag_args(
    const corvel::json::Value& arguments) {
  static const auto record = mcp::args::Record<SearchByTagArgs>("SearchByTagArgs")
                                 .text_list("tags", &SearchByTagArgs::tags)
                                 .flag("match_all", &SearchByTagArgs::match_all, false);
  return decode(record, arguments);
}

std::expected<FindLinksArgs, std::string> decode_find_links_args(const corvel::json::Value& arguments) {
  // include_external defaults to true here as in FindLinksArgs, so external links are listed
  // unless a caller turns them off.
  static const auto record = mcp::args::Record<FindLinksArgs>("FindLinksArgs")
                                 .optional_text("target", &FindLinksArgs::target, true)
                                 .flag("include_external", &FindLinksArgs::include_external, true);
  return decode(record, arguments);
}

std::expected<FindOrphanedNotesArgs, std::string> decode_find_orphaned_notes_args(
    const corvel::json::Value& arguments) {
  static const auto record =
      mcp::args::Record<FindOrphanedNotesArgs>("FindOrphanedNotesArgs")
          .optional_text_list("include_directories", &FindOrphanedNotesArgs::include_directories,
                              true);
  return decode(record, arguments);
}

std::expected<ExtractHighlightsArgs, std::string> decode_extract_highlights_args(
    const corvel::json::Value& arguments) {
  static const auto record =
      mcp::args::Record<ExtractHighlightsArgs>("ExtractHighlightsArgs")
          .flag("group_by_file", &ExtractHighlightsArgs::group_by_file, true);
  return decode(record, arguments);
}

}  // namespace lorvex
