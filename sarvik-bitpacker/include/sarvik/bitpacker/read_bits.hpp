#pragma once
// Reads one value at any bit address of a little-endian bit stream, for
// records whose fields have different widths (the unpacker takes one width).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace sarvik::bitpacker {

/// The widest value `read_bits` takes: wider ones cannot be read from one
/// 8-byte window at a bit shift of up to 7.
inline constexpr std::uint8_t kMaxReadBitsWidth = 56;

/// The `width` bits (0 to kMaxReadBitsWidth) at bit address `bit` of `data`, read from one
/// 8-byte little-endian window; bytes past the end of `data` read as zero.
[[nodiscard]] inline std::uint64_t read_bits(std::span<const std::uint8_t> data, std::uint64_t bit,
                                             std::uint8_t width) {
  if (width == 0) return 0;
  const std::uint64_t byte = bit / 8;
  if (byte >= data.size()) return 0;
  std::uint8_t window[8] = {};
  std::memcpy(window, data.data() + byte, std::min<std::uint64_t>(8, data.size() - byte));
  std::uint64_t word;
  std::memcpy(&word, window, 8);
  return (word >> (bit % 8)) & ((std::uint64_t{1} << width) - 1);
}

}  // namespace sarvik::bitpacker
