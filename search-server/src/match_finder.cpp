#include "match_finder.hpp"

#include "corvel/text.hpp"
#include "text.hpp"

namespace lorvex {
namespace {

// Splits at "\n", dropping one "\r" right before it; text after the last "\n"
// is a last line, and a final "\n" leaves no empty line after it.
std::vector<std::string_view> split_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    std::string_view line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool is_word_boundary(std::string_view line, std::size_t begin, std::size_t end) {
  const char32_t before = begin == 0 ? U' ' : text::decode_before(line, begin);
  const char32_t after = end >= line.size() ? U' ' : text::decode_at(line, end).value;
  return !text::is_alphanumeric(before) && !text::is_alphanumeric(after);
}

}  // namespace

std::vector<ContentMatch> find_matches_in_content(std::string_view content,
                                                  std::string_view query,
                                                  bool case_sensitive, bool whole_word) {
  const std::string searched_query = case_sensitive ? std::string(query) : text::to_lower(query);
  std::vector<ContentMatch> matches;
  std::uint64_t number = 0;
  for (const std::string_view line : split_lines(content)) {
    ++number;
    // Only a case-blind search needs a lower-cased copy of the line.
    std::string lowered;
    if (!case_sensitive) lowered = text::to_lower(line);
    const std::string_view searched_line = case_sensitive ? line : std::string_view(lowered);
    std::size_t from = 0;
    while (true) {
      const std::size_t p = searched_line.find(searched_query, from);
      if (p == std::string_view::npos) break;
      if (!whole_word || is_word_boundary(searched_line, p, p + searched_query.size())) {
        matches.push_back(ContentMatch{number, p + 1, std::string(corvel::trim_whitespace(line))});
      }
      // An empty query also occurs at the end of the line; nothing follows it.
      if (p >= searched_line.size()) break;
      from = p + text::decode_at(searched_line, p).length;
    }
  }
  return matches;
}

corvel::json::Value to_json(const ContentMatch& match) {
  return corvel::json::Value{{"line", match.line}, {"column", match.column}, {"context", match.context}};
}

}  // namespace lorvex
