/*
 * Implements BlockPacker: the scalar code path, the bit-width helpers, and dispatch to the SSE2
 * path when the build defines it. Each packing method picks its path from kind_, which is fixed at
 * construction, and returns 16 bytes per bit of width. The sorted variants turn values into deltas
 * before packing and undo this after unpacking with a running sum. Both use wrapping u32
 * arithmetic, and each path calls its own delta and sum helpers in the same order.
 */
#include "sarvik/bitpacker/block_packer.hpp"

#include <bit>
#include <cstring>

#include "block_packer_impl.hpp"
#include "sarvik/common/endian.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik::bitpacker {

namespace detail {

namespace {

// Word k of lane l sits at u32 index 4k + l, little-endian (the engine runs
// on little-endian hosts only; endian.hpp checks it).
inline void store_word(std::uint8_t* out, std::size_t index, std::uint32_t word) {
  std::memcpy(out + 4 * index, &word, 4);
}

inline std::uint32_t load_word(const std::uint8_t* in, std::size_t index) {
  return common::load_le<std::uint32_t>(in + 4 * index);
}

constexpr std::uint32_t mask_of(std::uint8_t num_bits) {
  // Width 32 needs all ones without shifting a u32 by 32.
  return num_bits >= 32 ? 0xFFFF'FFFFu : (std::uint32_t{1} << num_bits) - 1;
}

}  // namespace

void scalar_pack(const std::uint32_t* in, std::uint8_t* out, std::uint8_t num_bits) {
  // Width 0 writes nothing; packed_block_len(0) is 0 bytes.
  if (num_bits == 0) return;
  const std::uint32_t mask = mask_of(num_bits);
  for (std::size_t lane = 0; lane < 4; ++lane) {
    // A lane has at most 32 words, one per bit of width. They start at zero so values can be ORed
    // in.
    std::uint32_t words[32] = {};
    for (std::uint32_t j = 0; j < 32; ++j) {
      const std::uint32_t v = in[lane + 4 * j] & mask;
      const std::uint32_t bit = j * num_bits;
      const std::uint32_t word = bit / 32;
      const std::uint32_t offset = bit % 32;
      words[word] |= v << offset;
      // A value crossing a word boundary puts its high bits at the bottom of the next word. E.g.
      // width 5, j = 6: bit 30, so 2 bits go to word 0 and v >> 2 goes to word 1.
      if (offset + num_bits > 32) words[word + 1] |= v >> (32 - offset);
    }
    // Word k of this lane goes to u32 slot 4k + lane, which interleaves the four lanes as the
    // header layout describes.
    for (std::uint32_t k = 0; k < num_bits; ++k) store_word(out, 4 * k + lane, words[k]);
  }
}

void scalar_unpack(const std::uint8_t* in, std::uint32_t* out, std::uint8_t num_bits) {
  if (num_bits == 0) {
    // Width 0 reads no input and yields 128 zeros.
    std::memset(out, 0, kBlockLen * sizeof(std::uint32_t));
    return;
  }
  const std::uint32_t mask = mask_of(num_bits);
  for (std::size_t lane = 0; lane < 4; ++lane) {
    for (std::uint32_t j = 0; j < 32; ++j) {
      const std::uint32_t bit = j * num_bits;
      const std::uint32_t word = bit / 32;
      const std::uint32_t offset = bit % 32;
      std::uint32_t v = load_word(in, 4 * word + lane) >> offset;
      if (offset + num_bits > 32) v |= load_word(in, 4 * (word + 1) + lane) << (32 - offset);
      out[lane + 4 * j] = v & mask;
    }
  }
}

void scalar_strict_deltas(std::uint32_t initial, const std::uint32_t* in, std::uint32_t* deltas) {
  std::uint32_t previous = initial;
  for (std::size_t i = 0; i < kBlockLen; ++i) {
    // The arithmetic wraps modulo 2^32. With initial 2^32 - 1, d_0 = x_0 - (2^32 - 1) - 1 wraps to
    // x_0. E.g. no initial and values 5, 7, 8 give 5, 1, 0.
    deltas[i] = in[i] - previous - 1;
    previous = in[i];
  }
}

void scalar_prefix_sum(std::uint32_t initial, std::uint32_t increment, std::uint32_t* values) {
  std::uint32_t acc = initial;
  for (std::size_t i = 0; i < kBlockLen; ++i) {
    // Increment 1 undoes strict deltas and 0 undoes plain ones. E.g. from 2^32 - 1 with deltas 5,
    // 1, 0 and increment 1: 5, 7, 8.
    acc += values[i] + increment;
    values[i] = acc;
  }
}

}  // namespace detail

namespace {

// With no initial value the first delta is x_0 itself: start from 2^32 - 1,
// whose successor wraps to 0.
constexpr std::uint32_t strict_initial(std::optional<std::uint32_t> initial) {
  return initial ? *initial : 0xFFFF'FFFFu;
}

}  // namespace

std::uint8_t block_num_bits(const std::uint32_t* values) {
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < kBlockLen; ++i) acc |= values[i];
  // The OR keeps every bit set in any value, so its width is that of the largest value. E.g.
  // values 5 and 8 OR to 13, which is 4 bits; all zeros give 0.
  return static_cast<std::uint8_t>(32 - std::countl_zero(acc));
}

std::uint8_t block_num_bits_strictly_sorted(std::optional<std::uint32_t> initial, const std::uint32_t* values) {
  std::uint32_t previous = strict_initial(initial);
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < kBlockLen; ++i) {
    // These are the same wrapping deltas as scalar_strict_deltas, so the width matches what
    // compress_strictly_sorted packs.
    acc |= values[i] - previous - 1;
    previous = values[i];
  }
  return static_cast<std::uint8_t>(32 - std::countl_zero(acc));
}

bool BlockPacker::is_available(BlockPackerKind kind) {
  switch (kind) {
    case BlockPackerKind::Scalar:
      return true;
    case BlockPackerKind::Sse2:
#if defined(SARVIK_BLOCK_PACKER_SSE2)
      return true;
#else
      return false;
#endif
  }
  // Only reached for a value outside the two named kinds.
  return false;
}

// SSE2 is chosen whenever the build defines the SSE2 path; otherwise scalar.
BlockPacker::BlockPacker()
    : kind_(is_available(BlockPackerKind::Sse2) ? BlockPackerKind::Sse2 : BlockPackerKind::Scalar) {}

BlockPacker::BlockPacker(BlockPackerKind kind) : kind_(kind) {
  // A kind that is not built in stops the process rather than falling back.
  common::check(is_available(kind), "BlockPacker::is_available(kind)");
}

std::size_t BlockPacker::compress(const std::uint32_t* values, std::uint8_t* out, std::uint8_t num_bits) const {
#if defined(SARVIK_BLOCK_PACKER_SSE2)
  // Without the SSE2 build this branch does not exist and the scalar path runs.
  if (kind_ == BlockPackerKind::Sse2) {
    detail::sse2_pack(values, out, num_bits);
    return packed_block_len(num_bits);
  }
#endif
  detail::scalar_pack(values, out, num_bits);
  return packed_block_len(num_bits);
}

std::size_t BlockPacker::decompress(const std::uint8_t* in, std::uint32_t* out, std::uint8_t num_bits) const {
#if defined(SARVIK_BLOCK_PACKER_SSE2)
  if (kind_ == BlockPackerKind::Sse2) {
    detail::sse2_unpack(in, out, num_bits);
    return packed_block_len(num_bits);
  }
#endif
  detail::scalar_unpack(in, out, num_bits);
  return packed_block_len(num_bits);
}

std::size_t BlockPacker::compress_strictly_sorted(std::optional<std::uint32_t> initial, const std::uint32_t* values,
                                                  std::uint8_t* out, std::uint8_t num_bits) const {
  // A stack buffer holds one block of deltas, so the caller's values are left untouched.
  alignas(16) std::uint32_t deltas[kBlockLen];
#if defined(SARVIK_BLOCK_PACKER_SSE2)
  if (kind_ == BlockPackerKind::Sse2) {
    detail::sse2_strict_deltas(strict_initial(initial), values, deltas);
    detail::sse2_pack(deltas, out, num_bits);
    return packed_block_len(num_bits);
  }
#endif
  detail::scalar_strict_deltas(strict_initial(initial), values, deltas);
  detail::scalar_pack(deltas, out, num_bits);
  return packed_block_len(num_bits);
}

std::size_t BlockPacker::decompress_strictly_sorted(std::optional<std::uint32_t> initial, const std::uint8_t* in,
                                                    std::uint32_t* out, std::uint8_t num_bits) const {
#if defined(SARVIK_BLOCK_PACKER_SSE2)
  if (kind_ == BlockPackerKind::Sse2) {
    detail::sse2_unpack(in, out, num_bits);
    // The unpacked deltas are summed in place in out, with increment 1 for the strict form.
    detail::sse2_prefix_sum(strict_initial(initial), 1, out);
    return packed_block_len(num_bits);
  }
#endif
  detail::scalar_unpack(in, out, num_bits);
  detail::scalar_prefix_sum(strict_initial(initial), 1, out);
  return packed_block_len(num_bits);
}

std::size_t BlockPacker::decompress_sorted(std::uint32_t initial, const std::uint8_t* in, std::uint32_t* out,
                                           std::uint8_t num_bits) const {
#if defined(SARVIK_BLOCK_PACKER_SSE2)
  if (kind_ == BlockPackerKind::Sse2) {
    detail::sse2_unpack(in, out, num_bits);
    // Increment 0 for plain deltas; the start value is always given by the caller here.
    detail::sse2_prefix_sum(initial, 0, out);
    return packed_block_len(num_bits);
  }
#endif
  detail::scalar_unpack(in, out, num_bits);
  detail::scalar_prefix_sum(initial, 0, out);
  return packed_block_len(num_bits);
}

}  // namespace sarvik::bitpacker
