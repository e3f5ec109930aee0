#pragma once
// The input of the vault tools target, shared with its seed maker: one control
// byte, then the path argument, a line feed, and the search pattern.
//
// Control byte: bits 0-1 choose the call (kReadFile, kListFiles, kSearchFiles,
// kVaultInfo); bit 2 sets include_hidden; bit 3 serves the call from the vault
// reached through a symbolic link to it instead of its own path; bit 4 sends
// the path as a number, so the tool takes its default.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvel::fuzz::vault_tools {

enum Call : std::uint8_t { kReadFile = 0, kListFiles = 1, kSearchFiles = 2, kVaultInfo = 3 };
inline constexpr std::uint8_t kIncludeHidden = 4;
inline constexpr std::uint8_t kLinkedRoot = 8;
inline constexpr std::uint8_t kPathAsNumber = 16;

/// Text planted in, and in the names of, files outside the vault: it must
/// never show up in an answer.
inline constexpr std::string_view kOutsideMarker = "outside-marker-41d7";

[[nodiscard]] inline std::string encode(std::uint8_t control, std::string_view path,
                                        std::string_view pattern = {}) {
  std::string out(1, static_cast<char>(control));
  out += path;
  out += '\n';
  out += pattern;
  return out;
}

}  // namespace corvel::fuzz::vault_tools
