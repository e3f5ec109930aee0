#pragma once
// Texts that libgit2 hands back as raw bytes become JSON strings only when
// they are UTF-8.

#include <string_view>

#include "corvel/utf8.hpp"

namespace tandrel {

using corvel::is_valid_utf8;

/// The text when it is valid UTF-8, else an empty text.
[[nodiscard]] inline std::string_view utf8_or_empty(std::string_view bytes) {
  return is_valid_utf8(bytes) ? bytes : std::string_view{};
}

}  // namespace tandrel
