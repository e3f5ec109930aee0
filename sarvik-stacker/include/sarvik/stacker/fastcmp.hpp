#pragma once
// Byte-string equality for short keys, reading whole words.

#include <cstdint>
#include <span>

namespace sarvik::stacker {

/// True when `a` and `b` hold the same bytes. Up to 3 bytes byte by byte;
/// 4..7 by first and last 4 bytes; 8..16 by first and last 8 bytes; longer
/// by 16-byte chunks and then the last 16 bytes (chunks may overlap).
[[nodiscard]] bool fast_short_slice_compare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace sarvik::stacker
