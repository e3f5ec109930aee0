#pragma once
// Quoted debug forms of texts and paths, as the engine's debug texts show them.

#include <string>
#include <string_view>

namespace sarvik::common {

/// `text` in double quotes with \" \\ \n \r \t \0 escaped, other control
/// characters as \u{hex}, and bytes that are not UTF-8 as \xHH.
[[nodiscard]] std::string debug_quote(std::string_view text);

}  // namespace sarvik::common
