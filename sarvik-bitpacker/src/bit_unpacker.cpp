/*
 * Reads fixed-width values back from the packed bit stream. The constructor and try_new accept the
 * same widths and build the same mask; get reads one 8-byte window and hands the last bytes of the
 * data to get_slow_path. get_ids_for_value_range decodes a row range into positions, using the
 * per-width unpack32 table for byte-aligned 32-row blocks when the width is at most 32. It then
 * filters the decoded values in place. unpack_block32 exposes the same table to other callers.
 */
#include "sarvik/bitpacker/bit_unpacker.hpp"

#include <algorithm>
#include <utility>

namespace sarvik::bitpacker {

namespace {

constexpr std::uint64_t mask_for(std::uint8_t num_bits) {
  // Width 64 gets all ones as a special case, because shifting a 64-bit 1 by 64 is undefined.
  return num_bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << num_bits) - 1;
}

// Widths 57..63 are refused: at a bit shift of up to 7 they would not fit in one 8-byte window.
constexpr bool width_supported(std::uint8_t num_bits) { return num_bits <= 7 * 8 || num_bits == 64; }

// 32 values of W bits from a little-endian bit stream of 4*W bytes, read as
// W little-endian u32 words. Fully unrolled per width by the compiler.
template <std::uint32_t W>
void unpack32(const std::uint8_t* data, std::uint32_t* out) {
  if constexpr (W == 0) {
    std::fill(out, out + 32, 0u);
  } else {
    std::uint32_t words[W];
    std::memcpy(words, data, 4 * W);
    constexpr std::uint32_t mask = W == 32 ? ~0u : (1u << W) - 1;
#pragma GCC unroll 32
    for (std::uint32_t i = 0; i < 32; ++i) {
      const std::uint32_t bit = i * W;
      const std::uint32_t word = bit / 32;
      const std::uint32_t shift = bit % 32;
      std::uint32_t v = words[word] >> shift;
      // A value straddles two words when its bits pass bit 31. With W = 32 the shift is always 0,
      // so this never runs and no shift by 32 happens. E.g. W = 5, i = 6: bit 30, so the low 2
      // bits come from word 0 and 3 bits from word 1.
      if (shift + W > 32) v |= words[word + 1] << (32 - shift);
      out[i] = v & mask;
    }
  }
}

using Unpack32Fn = void (*)(const std::uint8_t*, std::uint32_t*);

template <std::size_t... Ws>
constexpr std::array<Unpack32Fn, sizeof...(Ws)> make_table(std::index_sequence<Ws...>) {
  return {&unpack32<static_cast<std::uint32_t>(Ws)>...};
}

// Entry W is unpack32<W> for W = 0..32, so the table is indexed directly by the width.
constexpr auto kUnpack32 = make_table(std::make_index_sequence<33>{});

}  // namespace

void unpack_block32(std::uint8_t num_bits, const std::uint8_t* data, std::uint32_t* out) {
  // The check runs before indexing, which keeps the index inside the 33-entry table.
  common::check(num_bits <= 32, "num_bits <= 32");
  kUnpack32[num_bits](data, out);
}

BitUnpacker::BitUnpacker(std::uint8_t num_bits) : mask_(mask_for(num_bits)), num_bits_(num_bits) {
  common::check(width_supported(num_bits), "num_bits <= 7 * 8 || num_bits == 64");
}

common::IoResult<BitUnpacker> BitUnpacker::try_new(std::uint8_t num_bits) {
  if (!width_supported(num_bits)) {
    return std::unexpected(
        common::IoError::invalid_data("unsupported bit width " + std::to_string(num_bits) + " (0 to 56 or 64)"));
  }
  return BitUnpacker(num_bits, mask_for(num_bits));
}

std::uint64_t BitUnpacker::get_slow_path(std::uint64_t addr, std::uint32_t bit_shift,
                                         std::span<const std::uint8_t> data) const {
  common::check(addr <= data.size(), "addr <= data.len()");
  // Only reached when addr + 8 runs past the end, so at most 8 bytes remain; the bytes beyond the
  // data stay zero in word. E.g. 10 bytes and addr 7 copy 3 bytes.
  const std::size_t n = data.size() - static_cast<std::size_t>(addr);
  common::check(n <= 8, "remaining bytes <= 8");
  std::uint64_t word = 0;
  if (n > 0) std::memcpy(&word, data.data() + addr, n);
  return (word >> bit_shift) & mask_;
}

void BitUnpacker::get_ids_for_value_range(std::uint64_t value_low, std::uint64_t value_high, std::uint32_t row_start,
                                          std::uint32_t row_end, std::span<const std::uint8_t> data,
                                          std::vector<std::uint32_t>& positions) const {
  positions.clear();
  if (row_end <= row_start) return;
  // Widths over 32 do not fit the u32 table path, so each value is compared as a 64-bit value.
  if (num_bits_ > 32) {
    // Each row tested with get; the slot is written unconditionally and kept
    // only when the value matches (no branch on the data).
    positions.resize(row_end - row_start);
    std::uint32_t kept = 0;
    for (std::uint32_t row = row_start; row < row_end; ++row) {
      const std::uint64_t v = get(row, data);
      positions[kept] = row;
      kept += static_cast<std::uint32_t>(v >= value_low) & static_cast<std::uint32_t>(v <= value_high);
    }
    positions.resize(kept);
    return;
  }
  // No value of width 32 or less exceeds 2^32 - 1, so a lower bound above that matches nothing and
  // positions stays empty. The upper bound is clamped to the same limit.
  if (value_low > 0xFFFF'FFFFULL) return;
  const std::uint32_t low = static_cast<std::uint32_t>(value_low);
  const std::uint32_t high = static_cast<std::uint32_t>(std::min<std::uint64_t>(value_high, 0xFFFF'FFFFULL));

  const std::uint64_t needed_bytes = (static_cast<std::uint64_t>(num_bits_) * row_end + 7) / 8;
  // The block path reads raw bytes without get's end-of-data handling, so the whole row range is
  // checked once here.
  if (needed_bytes > data.size()) common::panic("Requested index is out of bounds.");

  const std::uint32_t num_rows = row_end - row_start;
  positions.resize(num_rows);
  std::uint32_t* out = positions.data();

  // Rows up to the next multiple of 8 after the start (8 when already a
  // multiple) one by one, then whole 32-row blocks, then the rest.
  std::uint32_t row = row_start;
  // Blocks start on a multiple of 8 rows, so num_bits * row is a whole number of bytes. E.g. width
  // 5, rows 3..60: rows 3..7 go through get, one block covers 8..39 from byte 5, then rows 40..59
  // go through get.
  const std::uint32_t head_end = (row_start / 8 + 1) * 8;
  // With fewer than 32 rows after the head, every row goes through the final loop instead.
  if (static_cast<std::uint64_t>(head_end) + 32 <= row_end) {
    for (; row < head_end; ++row) out[row - row_start] = static_cast<std::uint32_t>(get(row, data));
    const auto unpack = kUnpack32[num_bits_];
    for (; static_cast<std::uint64_t>(row) + 32 <= row_end; row += 32) {
      const std::uint64_t byte = static_cast<std::uint64_t>(num_bits_) * row / 8;
      unpack(data.data() + byte, out + (row - row_start));
    }
  }
  for (; row < row_end; ++row) out[row - row_start] = static_cast<std::uint32_t>(get(row, data));

  // Branch-free filter in place.
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < num_rows; ++i) {
    const std::uint32_t v = out[i];
    // kept never exceeds i, and out[i] is read before this write, so only slots already read are
    // overwritten.
    out[kept] = row_start + i;
    kept += static_cast<std::uint32_t>(v >= low) & static_cast<std::uint32_t>(v <= high);
  }
  positions.resize(kept);
}

}  // namespace sarvik::bitpacker
