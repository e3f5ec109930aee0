#pragma once
// The bit width a packer uses for values up to a maximum.

#include <bit>
#include <cstdint>

namespace sarvik::bitpacker {

/// The number of significant bits of `max_value` (0 for 0), except that every
/// value of 2^56 or more gives 64: the unpacker reads each value from one
/// 8-byte window at a shift of up to 7 bits, so widths 57..63 are never used.
[[nodiscard]] constexpr std::uint8_t compute_num_bits(std::uint64_t max_value) {
  const auto amplitude = static_cast<std::uint8_t>(64 - std::countl_zero(max_value));
  return amplitude <= 56 ? amplitude : 64;
}

}  // namespace sarvik::bitpacker
