#pragma once
// The four tools that rescan the vault's notes on every call: "search_by_tag",
// "extract_highlights", "find_links" and "find_orphaned_notes". None of them
// uses the index; notes that cannot be read as UTF-8 text are skipped (and, for
// the orphan count, counted but not scanned).

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/json.hpp"
#include "tool_args.hpp"

namespace lorvex {

/// [{"file", "matchedTags", "tags"}] for each note, in walk order, that carries
/// any (or, with match_all, every) requested tag, compared in lower case.
[[nodiscard]] corvel::json::Value search_by_tag(const std::string& vault_path,
                                             const SearchByTagArgs& args);

/// The "==text==" highlights of the notes: {path: [texts]} with group_by_file,
/// else [{"file", "highlight"}] in walk order.
[[nodiscard]] corvel::json::Value extract_highlights(const std::string& vault_path,
                                                  const ExtractHighlightsArgs& args);

/// [{"file", "links": [{"target", "text", "type"}]}] for each note with a listed
/// link: its wiki links, then its markdown links, each in order of appearance.
[[nodiscard]] corvel::json::Value find_links(const std::string& vault_path, const FindLinksArgs& args);

/// {"linkedFiles", "orphanedFiles", "totalFiles"} over the notes considered.
[[nodiscard]] corvel::json::Value find_orphaned_notes(const std::string& vault_path,
                                                   const FindOrphanedNotesArgs& args);

/// A highlight match's text: its inner group trimmed, none when that is empty.
[[nodiscard]] std::optional<std::string> highlight_text(std::string_view inner);

// What the tools see in one note's text; each tool runs these over every
// readable note of the walk.

/// The requested tags of "search_by_tag", in lower case, duplicates collapsed.
[[nodiscard]] std::set<std::string> requested_tags(const SearchByTagArgs& args);

/// The "search_by_tag" item {"file", "matchedTags", "tags"} of one note, or
/// nullopt when its tags do not meet the request.
[[nodiscard]] std::optional<corvel::json::Value> tag_search_item(const std::string& relative_path,
                                                                std::string_view content,
                                                                const std::set<std::string>& requested,
                                                                bool match_all);

/// The highlight texts of one note, in order of appearance.
[[nodiscard]] std::vector<std::string> note_highlights(std::string_view content);

/// The links "find_links" lists for one note: [{"target", "text", "type"}],
/// its wiki links first, then its markdown links.
[[nodiscard]] corvel::json::Value note_links(std::string_view content, const FindLinksArgs& args);

/// Adds the link targets one note gives "find_orphaned_notes" to `targets`.
void collect_link_targets(std::string_view content, std::set<std::string>& targets);

}  // namespace lorvex
