#pragma once
// Reads values of a fixed bit width packed by `BitPacker` (little-endian bit
// stream). Bit addresses are computed in 64 bits.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "sarvik/common/io_error.hpp"
#include "sarvik/common/panic.hpp"

namespace sarvik::bitpacker {

/// An unpacker for one width: 0 to 56, or 64.
class BitUnpacker {
 public:
  /// `num_bits` 57..63 or above 64 is a broken invariant: the process stops
  /// with "assertion failed: num_bits <= 7 * 8 || num_bits == 64".
  explicit BitUnpacker(std::uint8_t num_bits);
  /// For widths read from file bytes: a width the unpacker does not take fails with invalid data.
  [[nodiscard]] static common::IoResult<BitUnpacker> try_new(std::uint8_t num_bits);

  [[nodiscard]] std::uint8_t bit_width() const { return num_bits_; }

  /// The value at `idx`: the 8 bytes at bit address idx * width / 8 read
  /// little-endian, shifted and masked; within the last 8 bytes of `data`
  /// the missing bytes read as zero. A byte address past the end of `data`
  /// is a broken invariant (readers check the area length when opening).
  [[nodiscard]] std::uint64_t get(std::uint32_t idx, std::span<const std::uint8_t> data) const {
    if (num_bits_ == 0) return 0;
    const std::uint64_t addr_in_bits = static_cast<std::uint64_t>(idx) * num_bits_;
    const std::uint64_t addr = addr_in_bits >> 3;
    const std::uint32_t bit_shift = static_cast<std::uint32_t>(addr_in_bits & 7);
    if (addr + 8 <= data.size()) [[likely]] {
      std::uint64_t word;
      std::memcpy(&word, data.data() + addr, 8);
      return (word >> bit_shift) & mask_;
    }
    return get_slow_path(addr, bit_shift, data);
  }

  /// The part of `get` near the end of `data`.
  [[nodiscard]] std::uint64_t get_slow_path(std::uint64_t addr, std::uint32_t bit_shift,
                                            std::span<const std::uint8_t> data) const;

  /// Replaces `positions` with the rows r in row_start..row_end (exclusive)
  /// whose value lies in [value_low, value_high], ascending. `data` must hold
  /// ceil(width * row_end / 8) bytes for widths up to 32 (a broken invariant
  /// otherwise: "Requested index is out of bounds."); callers pass row ranges
  /// inside the column.
  void get_ids_for_value_range(std::uint64_t value_low, std::uint64_t value_high, std::uint32_t row_start,
                               std::uint32_t row_end, std::span<const std::uint8_t> data,
                               std::vector<std::uint32_t>& positions) const;

 private:
  BitUnpacker(std::uint8_t num_bits, std::uint64_t mask) : mask_(mask), num_bits_(num_bits) {}

  std::uint64_t mask_;
  std::uint8_t num_bits_;
};

/// Unpacks 32 values of `num_bits` (<= 32) bits from the little-endian bit
/// stream starting at `data` (4 * num_bits bytes) into `out`.
void unpack_block32(std::uint8_t num_bits, const std::uint8_t* data, std::uint32_t* out);

}  // namespace sarvik::bitpacker
