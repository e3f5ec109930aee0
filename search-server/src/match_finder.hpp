#pragma once
// The literal rescan of "search_content": every occurrence of the query text in
// a note's text, by line and column.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/json.hpp"

namespace lorvex {

/// One occurrence: 1-based line, the occurrence's byte offset in the searched
/// line plus one, and the line itself trimmed of white space.
struct ContentMatch {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string context;

  bool operator==(const ContentMatch&) const = default;
};

/// Every occurrence of `query` in `content`, line by line and by position within
/// a line, overlapping ones included. Lines end at "\n" (one "\r" before it
/// dropped). Without `case_sensitive` lines and query are compared in Unicode
/// lower case; with `whole_word` an occurrence counts only when neither
/// neighbouring character is a letter or digit. An empty query occurs at every
/// character boundary of a line, its end included, once each.
[[nodiscard]] std::vector<ContentMatch> find_matches_in_content(std::string_view content,
                                                                std::string_view query,
                                                                bool case_sensitive,
                                                                bool whole_word);

/// The same occurrences, in the same order, handed to `on_match` one by one
/// with the line's number, the column and the trimmed line (a view into
/// `content`), without collecting them.
void for_each_match_in_content(
    std::string_view content, std::string_view query, bool case_sensitive, bool whole_word,
    const std::function<void(std::uint64_t line, std::uint64_t column, std::string_view context)>& on_match);

/// The match as its JSON object {"column", "context", "line"}.
[[nodiscard]] corvel::json::Value to_json(const ContentMatch& match);

}  // namespace lorvex
