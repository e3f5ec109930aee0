#pragma once
// The arena hash maps' key hash.

#include <cstdint>
#include <span>

namespace sarvik::stacker {

/// MurmurHash2, 32-bit, multiplier 0x5BD1E995, shift 24, seed 0xC13F64AF
/// (XORed with the key length).
[[nodiscard]] std::uint32_t murmurhash2(std::span<const std::uint8_t> key);

}  // namespace sarvik::stacker
