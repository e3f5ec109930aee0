#pragma once
// Constants and small helpers of the transducer byte format, shared by the
// builder (which writes it) and the node decoder (which reads it).
//
// Layout of a transducer (fixed-width integers little-endian):
//   [u64 version][u64 type][nodes, children before parents][u64 key count][u64 root address]
// A node's address is the offset of its last byte (its state byte); nodes are
// read backwards from there. Address 0 is the empty final node, which has no bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sarvik::fst {

/// A key's value; outputs add up along a key's path.
using Output = std::uint64_t;

/// Version written in every header; versions 1 and 2 are read (1 has no transition index).
inline constexpr std::uint64_t kVersion = 2;
/// Header: u64 version + u64 type.
inline constexpr std::size_t kHeaderSize = 16;
/// Footer: u64 key count + u64 root address.
inline constexpr std::size_t kFooterSize = 16;
/// Smallest transducer: header and footer with no nodes (only the empty key, value 0).
inline constexpr std::size_t kMinFstSize = kHeaderSize + kFooterSize;
/// The address of the empty final node (final, no transitions, final output 0).
inline constexpr std::uint64_t kEmptyAddress = 0;
/// "No address": never a node address, since the header covers offsets 0..15.
inline constexpr std::uint64_t kNoAddress = 1;
/// Nodes with more than this many transitions carry a 256-byte transition index (version >= 2).
inline constexpr std::size_t kIndexThreshold = 32;
/// Size of the transition index: one entry per input byte.
inline constexpr std::size_t kIndexSize = 256;
/// Index entry for an input byte that has no transition.
inline constexpr std::uint8_t kNoTransition = 255;

/// State-byte kinds (two top bits): 11 one transition to the node just below,
/// 10 one transition with any target and output, 0x any number of transitions.
inline constexpr std::uint8_t kStateOneTransNext = 0xC0;
inline constexpr std::uint8_t kStateOneTrans = 0x80;
inline constexpr std::uint8_t kStateAnyTransFinal = 0x40;

/// The 63 most frequent input bytes; code c (1..63) stands for entry c - 1,
/// so a one-transition node can fold its input into the state byte.
inline constexpr std::array<std::uint8_t, 63> kCommonInputs = {
    't', 'e', '/', 'o', 'a', 's', 'r', 'i', 'p', 'c', 'n', 'w', '.', 'h', 'l', 'm',
    '-', 'd', 'u', '0', '1', '2', 'g', '=', ':', 'b', 'f', '3', 'y', '5', '&', '_',
    '4', 'v', '9', '6', '7', '8', 'k', '%', '?', 'x', 'C', 'D', 'A', 'S', 'F', 'I',
    'B', 'E', 'j', 'P', 'T', 'z', 'R', 'N', 'M', '+', 'L', 'O', 'q', 'H', 'G'};

namespace detail {
constexpr std::array<std::uint8_t, 256> make_common_input_codes() {
  std::array<std::uint8_t, 256> codes{};
  for (std::size_t i = 0; i < kCommonInputs.size(); ++i) {
    codes[kCommonInputs[i]] = static_cast<std::uint8_t>(i + 1);
  }
  return codes;
}
}  // namespace detail

/// Byte -> common-input code (0 when the byte is not among the common inputs).
inline constexpr std::array<std::uint8_t, 256> kCommonInputCodes = detail::make_common_input_codes();

/// The common-input code of a byte: 1..63, or 0 when the byte must be stored.
[[nodiscard]] constexpr std::uint8_t common_input_code(std::uint8_t byte) { return kCommonInputCodes[byte]; }

/// The byte a common-input code (1..63) stands for.
[[nodiscard]] constexpr std::uint8_t common_input_byte(std::uint8_t code) { return kCommonInputs[code - 1]; }

/// Bytes needed to store v little-endian: 1 for v < 2^8, ... 8 for v >= 2^56 (1 for 0).
[[nodiscard]] constexpr std::uint8_t pack_size(std::uint64_t v) {
  std::uint8_t n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

/// Reads an n-byte (n <= 8) little-endian unsigned value; the caller checks bounds.
[[nodiscard]] inline std::uint64_t unpack_uint(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

/// Reads a u64 little-endian at offset `at` of `bytes`; the caller checks bounds.
[[nodiscard]] inline std::uint64_t read_u64_le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return unpack_uint(bytes.data() + at, 8);
}

}  // namespace sarvik::fst
