/*
 * Finds "#name" tags with one RE2 pattern whose group 1 is the leading boundary, group 2 the tag
 * and group 3 the trailing character.
 */
#include "tags.hpp"

#include <set>

#include <re2/re2.h>

#include "regex_matches.hpp"
#include "text.hpp"

namespace lorvex {
namespace {

const RE2& tag_pattern() {
  static const RE2 pattern([] {
    const std::string space(text::kWhiteSpaceClass);
    return "(^|" + space + ")#([a-zA-Z0-9_][a-zA-Z0-9_/-]*[a-zA-Z0-9_]|[a-zA-Z0-9_])(" + space +
           "|$|[.,!?;:)])";
  }());
  return pattern;
}

}  // namespace

std::vector<std::string> extract_tags(std::string_view text) {
  std::set<std::string> tags;
  for_each_match(tag_pattern(), text, [&](std::span<const std::string_view> groups) {
    tags.emplace(groups[2]);
  });
  // The set supplies both distinctness and byte order.
  return {tags.begin(), tags.end()};
}

}  // namespace lorvex
