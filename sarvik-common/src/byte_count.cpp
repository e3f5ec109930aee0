/*
 * Formats a byte count using decimal units in steps of 1000, with two decimals above 999 bytes.
 */
#include "sarvik/common/byte_count.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace sarvik::common {

std::string ByteCount::human_readable() const {
  static constexpr std::array<std::pair<const char*, std::uint64_t>, 5> kUnits{{
      {"KB", 1'000ULL},
      {"MB", 1'000'000ULL},
      {"GB", 1'000'000'000ULL},
      {"TB", 1'000'000'000'000ULL},
      {"PB", 1'000'000'000'000'000ULL},
  }};
  if (value < 1'000) return std::to_string(value) + " B";
  const auto* unit = &kUnits[0];
  // Keeps the largest unit not above the value: 1500 gives "1.50 KB" and 2'500'000 gives "2.50
  // MB", while values past a PB stay in PB.
  for (const auto& u : kUnits) {
    if (u.second <= value) unit = &u;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %s", static_cast<double>(value) / static_cast<double>(unit->second),
                unit->first);
  return buf;
}

}  // namespace sarvik::common
