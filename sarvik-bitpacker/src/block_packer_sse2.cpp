// The SSE2 path of `BlockPacker`: one 128-bit register holds word k of the
// four lanes, so a block of width w is w register stores, and values
// v_4j .. v_4j+3 are one register load. Every width has its own fully unrolled
// function with constant shifts.

#include "block_packer_impl.hpp"

#if defined(SARVIK_BLOCK_PACKER_SSE2)

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <utility>

namespace sarvik::bitpacker::detail {

namespace {

template <unsigned W>
constexpr std::uint32_t kMask = W >= 32 ? 0xFFFF'FFFFu : (std::uint32_t{1} << W) - 1;

template <unsigned W, std::size_t... J>
inline void pack_unrolled(const std::uint32_t* in, std::uint8_t* out, std::index_sequence<J...>) {
  // Stores and loads are unaligned throughout, so in and out need no 16-byte alignment.
  __m128i* o = reinterpret_cast<__m128i*>(out);
  const __m128i mask = _mm_set1_epi32(static_cast<int>(kMask<W>));
  __m128i acc = _mm_setzero_si128();
  // Each step handles values 4j..4j+3, one from each lane, with shifts fixed at compile time for
  // this width and j.
  auto step = [&]<std::size_t Jv>(std::integral_constant<std::size_t, Jv>) {
    constexpr unsigned bit = static_cast<unsigned>(Jv) * W;
    constexpr unsigned word = bit / 32;
    constexpr unsigned offset = bit % 32;
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * Jv));
    // Masking first keeps stray high bits out of the neighbouring field; width 32 needs no mask.
    if constexpr (W < 32) v = _mm_and_si128(v, mask);
    if constexpr (offset == 0) {
      // At offset 0 the previous register word has already been stored, so acc restarts from v.
      acc = v;
    } else {
      acc = _mm_or_si128(acc, _mm_slli_epi32(v, offset));
    }
    // The register word is full once the field reaches bit 32, and each word is stored once, so W
    // stores cover the block. A field that runs past starts the next word with its high bits. E.g.
    // W = 3, j = 10: bit 30, so word 0 is stored and acc becomes v >> 2.
    if constexpr (offset + W >= 32) {
      _mm_storeu_si128(o + word, acc);
      if constexpr (offset + W > 32) acc = _mm_srli_epi32(v, 32 - offset);
    }
  };
  (step(std::integral_constant<std::size_t, J>{}), ...);
}

template <unsigned W, std::size_t... J>
inline void unpack_unrolled(const std::uint8_t* in, std::uint32_t* out, std::index_sequence<J...>) {
  const __m128i* src = reinterpret_cast<const __m128i*>(in);
  const __m128i mask = _mm_set1_epi32(static_cast<int>(kMask<W>));
  auto step = [&]<std::size_t Jv>(std::integral_constant<std::size_t, Jv>) {
    constexpr unsigned bit = static_cast<unsigned>(Jv) * W;
    constexpr unsigned word = bit / 32;
    constexpr unsigned offset = bit % 32;
    // Value j of each lane starts in register word j*W/32; the next word supplies any bits that
    // spill past bit 31.
    __m128i v = _mm_loadu_si128(src + word);
    if constexpr (offset != 0) v = _mm_srli_epi32(v, offset);
    if constexpr (offset + W > 32) {
      v = _mm_or_si128(v, _mm_slli_epi32(_mm_loadu_si128(src + word + 1), 32 - offset));
    }
    if constexpr (W < 32) v = _mm_and_si128(v, mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * Jv), v);
  };
  (step(std::integral_constant<std::size_t, J>{}), ...);
}

template <unsigned W>
void pack_width(const std::uint32_t* in, std::uint8_t* out) {
  // Width 0 has nothing to write.
  if constexpr (W > 0) pack_unrolled<W>(in, out, std::make_index_sequence<32>{});
}

template <unsigned W>
void unpack_width(const std::uint8_t* in, std::uint32_t* out) {
  if constexpr (W == 0) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t j = 0; j < 32; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), zero);
  } else {
    unpack_unrolled<W>(in, out, std::make_index_sequence<32>{});
  }
}

using PackFn = void (*)(const std::uint32_t*, std::uint8_t*);
using UnpackFn = void (*)(const std::uint8_t*, std::uint32_t*);

template <std::size_t... W>
constexpr std::array<PackFn, 33> make_pack_table(std::index_sequence<W...>) {
  // Entry W packs width W for W = 0..32, so sse2_pack indexes the table by the width directly.
  return {&pack_width<W>...};
}
template <std::size_t... W>
constexpr std::array<UnpackFn, 33> make_unpack_table(std::index_sequence<W...>) {
  return {&unpack_width<W>...};
}

constexpr auto kPack = make_pack_table(std::make_index_sequence<33>{});
constexpr auto kUnpack = make_unpack_table(std::make_index_sequence<33>{});

}  // namespace

void sse2_pack(const std::uint32_t* in, std::uint8_t* out, std::uint8_t num_bits) { kPack[num_bits](in, out); }

void sse2_unpack(const std::uint8_t* in, std::uint32_t* out, std::uint8_t num_bits) { kUnpack[num_bits](in, out); }

void sse2_strict_deltas(std::uint32_t initial, const std::uint32_t* in, std::uint32_t* deltas) {
  const __m128i ones = _mm_set1_epi32(1);
  __m128i previous = _mm_set1_epi32(static_cast<int>(initial));
  for (std::size_t j = 0; j < 32; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * j));
    // [last of previous group, v0, v1, v2]
    const __m128i shifted = _mm_or_si128(_mm_slli_si128(v, 4), _mm_srli_si128(previous, 12));
    // v - shifted - 1 per lane gives the same wrapping strict deltas as the scalar path.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(deltas + 4 * j), _mm_sub_epi32(_mm_sub_epi32(v, shifted), ones));
    previous = v;
  }
}

void sse2_prefix_sum(std::uint32_t initial, std::uint32_t increment, std::uint32_t* values) {
  const __m128i inc = _mm_set1_epi32(static_cast<int>(increment));
  __m128i carry = _mm_set1_epi32(static_cast<int>(initial));
  for (std::size_t j = 0; j < 32; ++j) {
    __m128i v = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4 * j)), inc);
    // Two shift-and-add steps give each lane the sum of itself and every lane before it. E.g.
    // [1,2,3,4] becomes [1,3,5,7], then [1,3,6,10].
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
    // carry holds the running total before this group in all four lanes.
    v = _mm_add_epi32(v, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 4 * j), v);
    // Shuffle 0xFF copies lane 3, the group's last sum, into every lane for the next group.
    carry = _mm_shuffle_epi32(v, 0xFF);
  }
}

}  // namespace sarvik::bitpacker::detail

#endif
