#pragma once
// The argument records of the five search tools and their decoding from a
// "tools/call" arguments value.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "corvel/json.hpp"

namespace lorvex {

struct SearchContentArgs {
  std::string query;
  bool case_sensitive = false;
  bool whole_word = false;
  std::uint64_t max_results = 50;
};

struct SearchByTagArgs {
  std::vector<std::string> tags;
  bool match_all = false;
};

struct FindLinksArgs {
  std::optional<std::string> target;
  bool include_external = true;
};

struct FindOrphanedNotesArgs {
  std::optional<std::vector<std::string>> include_directories;
};

struct ExtractHighlightsArgs {
  bool group_by_file = true;
};

/// Each decoder returns the record, or the tool's failure text
/// "Invalid arguments: " followed by the decoder's message.
[[nodiscard]] std::expected<SearchContentArgs, std::string> decode_search_content_args(
    const corvel::json::Value& arguments);
[[nodiscard]] std::expected<SearchByTagArgs, std::string> decode_search_by_tag_args(
    const corvel::json::Value& arguments);
[[nodiscard]] std::expected<FindLinksArgs, std::string> decode_find_links_args(
    const corvel::json::Value& arguments);
[[nodiscard]] std::expected<FindOrphanedNotesArgs, std::string> decode_find_orphaned_notes_args(
    const corvel::json::Value& arguments);
[[nodiscard]] std::expected<ExtractHighlightsArgs, std::string> decode_extract_highlights_args(
    const corvel::json::Value& arguments);

/// The tool's failure text for a decoder message.
[[nodiscard]] std::string invalid_arguments(std::string_view message);

}  // namespace lorvex
