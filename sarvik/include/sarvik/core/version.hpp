#pragma once
// The engine version record written into every file footer.

#include <cstdint>

namespace sarvik {

/// An engine version: four unsigned numbers.
struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::uint32_t index_format_version = 0;

  friend bool operator==(const Version&, const Version&) = default;
};

/// This engine's version: 0.22.1, index format 6.
inline constexpr Version VERSION{0, 22, 1, 6};

}  // namespace sarvik
