#pragma once
// What the server programs read of their process at start: the current
// directory (the vault of pelmora and lorvex) and the framing flag.

#include <optional>
#include <string>
#include <string_view>

namespace mcp {

/// The flag that selects line framing.
inline constexpr std::string_view kLineTransportFlag = "--line-transport";

/// The current working directory as the system reports it (raw bytes), or
/// nullopt when it cannot be read (removed, or longer than 1 MiB).
[[nodiscard]] std::optional<std::string> current_directory();

/// True when one of the arguments, the program path included, equals `flag`
/// byte for byte.
[[nodiscard]] bool has_argument(int argc, const char* const* argv, std::string_view flag);

}  // namespace mcp
