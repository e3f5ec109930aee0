#pragma once
// Iteration over the non-overlapping matches of a pattern in one text.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace lorvex {

/// Calls `on_match` with the groups of each match (group 0 the whole match, an
/// unmatched group empty), from left to right, each search starting where the
/// previous match ended (one character further after an empty match). Every
/// search runs over the whole text, so "^" and "$" keep meaning its start and
/// end, and look-around assertions see the characters outside the match.
template <class OnMatch>
void for_each_match(const RE2& pattern, std::string_view text, OnMatch&& on_match) {
  if (text.data() == nullptr) text = std::string_view("", 0);
  const std::size_t group_count = static_cast<std::size_t>(pattern.NumberOfCapturingGroups()) + 1;
  std::vector<re2::StringPiece> pieces(group_count);
  std::vector<std::string_view> groups(group_count);
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t start = 0;
  bool matched_before = false;
  std::size_t last_end = 0;
  while (start <= text.size()) {
    if (!pattern.Match(whole, start, text.size(), RE2::UNANCHORED, pieces.data(),
                       static_cast<int>(group_count))) {
      break;
    }
    const std::size_t begin = static_cast<std::size_t>(pieces[0].data() - text.data());
    const std::size_t end = begin + pieces[0].size();
    if (begin == end && matched_before && end == last_end) {
      // An empty match where the previous one ended: step one character on.
      if (start >= text.size()) break;
      ++start;
      while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
      continue;
    }
    for (std::size_t i = 0; i < group_count; ++i) {
      groups[i] = pieces[i].data() == nullptr ? std::string_view{}
                                              : std::string_view(pieces[i].data(), pieces[i].size());
    }
    on_match(std::span<const std::string_view>(groups));
    matched_before = true;
    last_end = end;
    start = end;
  }
}

}  // namespace lorvex
