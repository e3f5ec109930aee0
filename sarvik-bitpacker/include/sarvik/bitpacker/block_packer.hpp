#pragma once
// Packs and unpacks blocks of 128 u32 values in four interleaved 32-bit lanes,
// with a scalar and an SSE2 implementation that produce the same bytes.
//
// Packed block of width w (0..32), 16 x w bytes:
// | step | layout                                                                  |
// |------|-------------------------------------------------------------------------|
// | lanes| lane l (0..3) holds v_l, v_(l+4), ..., v_(l+124): 32 values             |
// | bits | in a lane, value j occupies bits j*w .. j*w+w-1, least significant first;|
// |      | bit p is bit p%32 of the lane's u32 word p/32 (a lane has w words)       |
// | words| word k of lanes 0,1,2,3, then word k+1 of lanes 0..3, ... (u32 LE each) |
// So the four values v_4j .. v_4j+3 sit side by side in one 128-bit register:
// the layout is one SSE register per word.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sarvik::bitpacker {

/// Values per packed block.
inline constexpr std::size_t kBlockLen = 128;
/// Bytes of a block of width 32, the largest.
inline constexpr std::size_t kMaxPackedBlockLen = 16 * 32;

/// Bytes of a packed block of `num_bits` (0..32): 16 bytes per bit.
[[nodiscard]] constexpr std::size_t packed_block_len(std::uint8_t num_bits) { return 16 * std::size_t{num_bits}; }

/// The bit width of the bitwise OR of the 128 values (0 when all are 0).
[[nodiscard]] std::uint8_t block_num_bits(const std::uint32_t* values);
/// The bit width of the strict deltas of 128 increasing values: d_i = x_i -
/// x_(i-1) - 1 with x_(-1) = `initial`; without an initial value d_0 = x_0.
[[nodiscard]] std::uint8_t block_num_bits_strictly_sorted(std::optional<std::uint32_t> initial,
                                                          const std::uint32_t* values);

/// Which code path packs and unpacks.
enum class BlockPackerKind : std::uint8_t { Scalar, Sse2 };

/// Packs and unpacks 128-value blocks. A default-made packer takes the fastest
/// path the machine offers (SSE2 on every x86-64; scalar elsewhere). Cheap to
/// copy; stateless; any thread.
///
/// Callers pass `num_bits` from 0 to 32 and buffers of 128 values and of
/// `packed_block_len(num_bits)` bytes; values must fit in `num_bits` bits (the
/// widths above do). Readers of file bytes check the length first.
class BlockPacker {
 public:
  BlockPacker();
  /// A packer of the given kind; an unavailable kind is a broken invariant.
  explicit BlockPacker(BlockPackerKind kind);
  /// Whether the machine (and this build) can run `kind`.
  [[nodiscard]] static bool is_available(BlockPackerKind kind);

  [[nodiscard]] BlockPackerKind kind() const { return kind_; }

  /// Packs the 128 values; returns the bytes written (16 x num_bits).
  std::size_t compress(const std::uint32_t* values, std::uint8_t* out, std::uint8_t num_bits) const;
  /// Unpacks 128 values; returns the bytes read (16 x num_bits).
  std::size_t decompress(const std::uint8_t* in, std::uint32_t* out, std::uint8_t num_bits) const;

  /// Packs the strict deltas of 128 strictly increasing values (see
  /// `block_num_bits_strictly_sorted`).
  std::size_t compress_strictly_sorted(std::optional<std::uint32_t> initial, const std::uint32_t* values,
                                       std::uint8_t* out, std::uint8_t num_bits) const;
  /// Unpacks strict deltas and sums them: x_i = x_(i-1) + d_i + 1 from x_(-1) =
  /// `initial`, or x_0 = d_0 without one. Sums wrap at 2^32.
  std::size_t decompress_strictly_sorted(std::optional<std::uint32_t> initial, const std::uint8_t* in,
                                         std::uint32_t* out, std::uint8_t num_bits) const;
  /// Unpacks plain deltas and sums them: x_i = x_(i-1) + d_i from x_(-1) = `initial`.
  std::size_t decompress_sorted(std::uint32_t initial, const std::uint8_t* in, std::uint32_t* out,
                                std::uint8_t num_bits) const;

 private:
  BlockPackerKind kind_;
};

}  // namespace sarvik::bitpacker
