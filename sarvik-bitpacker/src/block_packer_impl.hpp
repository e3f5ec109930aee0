#pragma once
// The code paths behind `BlockPacker`: each packs or unpacks one 128-value
// block of a width 0..32 (buffers as in block_packer.hpp).

#include <cstdint>

namespace sarvik::bitpacker::detail {

void scalar_pack(const std::uint32_t* in, std::uint8_t* out, std::uint8_t num_bits);
void scalar_unpack(const std::uint8_t* in, std::uint32_t* out, std::uint8_t num_bits);
/// Replaces values by strict deltas (d_i = x_i - x_(i-1) - 1, x_(-1) = initial,
/// the initial value being 2^32 - 1 when there is none, so that d_0 = x_0).
void scalar_strict_deltas(std::uint32_t initial, const std::uint32_t* in, std::uint32_t* deltas);
/// Running sums of `values` plus `increment` per step, from `initial`, in place.
void scalar_prefix_sum(std::uint32_t initial, std::uint32_t increment, std::uint32_t* values);

#if defined(__SSE2__)
#define SARVIK_BLOCK_PACKER_SSE2 1
void sse2_pack(const std::uint32_t* in, std::uint8_t* out, std::uint8_t num_bits);
void sse2_unpack(const std::uint8_t* in, std::uint32_t* out, std::uint8_t num_bits);
void sse2_strict_deltas(std::uint32_t initial, const std::uint32_t* in, std::uint32_t* deltas);
void sse2_prefix_sum(std::uint32_t initial, std::uint32_t increment, std::uint32_t* values);
#endif

}  // namespace sarvik::bitpacker::detail
