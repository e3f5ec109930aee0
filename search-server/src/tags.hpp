#pragma once
// Tags written in a note's text ("#name").

#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

/// Every distinct tag of the text, without its "#", letter case kept, in
/// ascending byte order. A tag starts at the beginning of the text or after
/// white space, is one of [A-Za-z0-9_] or several of them with '/' and '-'
/// allowed inside, and is followed by white space, the end of the text or one
/// of ".,!?;:)". Matches do not overlap: the character after a tag is used up,
/// so in "#a #b #c" only "a" and "c" are tags.
[[nodiscard]] std::vector<std::string> extract_tags(std::string_view text);

}  // namespace lorvex
