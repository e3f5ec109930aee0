#include "match_finder.hpp"

#include <optional>

#include "corvel/text.hpp"
#include "text.hpp"

namespace lorvex {
namespace {

bool is_word_boundary(std::string_view line, std::size_t begin, std::size_t end) {
  const char32_t before = begin == 0 ? U' ' : text::decode_before(line, begin);
  const char32_t after = end >= line.size() ? U' ' : text::decode_at(line, end).value;
  return !text::is_alphanumeric(before) && !text::is_alphanumeric(after);
}

}  // namespace

void for_each_match_in_content(
    std::string_view content, std::string_view query, bool case_sensitive, bool whole_word,
    const std::function<void(std::uint64_t line, std::uint64_t column, std::string_view context)>& on_match) {
  const std::string searched_query = case_sensitive ? std::string(query) : text::to_lower(query);
  std::string lowered;  // the current line in lower case, its storage kept from line to line
  std::uint64_t number = 0;
  // Lines end at "\n", one "\r" right before it dropped; text after the last
  // "\n" is a last line, and a final "\n" leaves no empty line after it.
  for (std::size_t start = 0; start < content.size();) {
    std::string_view line = content.substr(start);
    if (const std::size_t end = line.find('\n'); end != std::string_view::npos) {
      line = line.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start += end + 1;
    } else {
      start = content.size();
    }
    ++number;
    if (!case_sensitive) text::to_lower_into(line, lowered);
    const std::string_view searched_line = case_sensitive ? line : std::string_view(lowered);
    std::optional<std::string_view> context;  // trimmed once, at the line's first match
    std::size_t from = 0;
    while (true) {
      const std::size_t p = searched_line.find(searched_query, from);
      if (p == std::string_view::npos) break;
      if (!whole_word || is_word_boundary(searched_line, p, p + searched_query.size())) {
        if (!context) context = corvel::trim_whitespace(line);
        on_match(number, p + 1, *context);
      }
      // An empty query also occurs at the end of the line; nothing follows it.
      if (p >= searched_line.size()) break;
      from = p + text::decode_at(searched_line, p).length;
    }
  }
}

std::vector<ContentMatch> find_matches_in_content(std::string_view content, std::string_view query,
                                                  bool case_sensitive, bool whole_word) {
  std::vector<ContentMatch> matches;
  for_each_match_in_content(content, query, case_sensitive, whole_word,
                            [&](std::uint64_t line, std::uint64_t column, std::string_view context) {
                              matches.push_back(ContentMatch{line, column, std::string(context)});
                            });
  return matches;
}

corvel::json::Value to_json(const ContentMatch& match) {
  return corvel::json::Value{{"line", match.line}, {"column", match.column}, {"context", match.context}};
}

}  // namespace lorvex
