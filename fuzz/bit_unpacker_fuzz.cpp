// Fuzz target: values of a bit width read from file bytes, unpacked from a
// packed area the way column readers use it: the width goes through `try_new`,
// rows and ranges stay inside the area (the readers check its length on opening).
//
// Input: one width byte, then the packed area.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "sarvik/bitpacker/bit_unpacker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using sarvik::bitpacker::BitUnpacker;
  if (size == 0) return 0;
  auto unpacker = BitUnpacker::try_new(data[0]);
  if (!unpacker) return 0;
  const std::uint8_t width = unpacker->bit_width();
  const std::span<const std::uint8_t> area(data + 1, size - 1);

  // Rows whose bits lie wholly inside the area.
  const std::uint64_t rows64 = width == 0 ? 64 : area.size() * 8 / width;
  const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(rows64, 1u << 16));
  std::vector<std::uint64_t> values(rows);
  for (std::uint32_t r = 0; r < rows; ++r) values[r] = unpacker->get(r, area);

  if (rows > 0) {
    const std::uint64_t low = std::min(values.front(), values[rows / 2]);
    const std::uint64_t high = std::max(values.front(), values[rows / 2]);
    std::vector<std::uint32_t> positions;
    unpacker->get_ids_for_value_range(low, high, rows / 3, rows, area, positions);
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const std::uint32_t row = positions[i];
      if (row < rows / 3 || row >= rows || (i > 0 && row <= previous)) std::abort();
      if (values[row] < low || values[row] > high) std::abort();
      previous = row;
    }
    const auto expected = static_cast<std::size_t>(std::count_if(
        values.begin() + rows / 3, values.end(), [&](std::uint64_t v) { return v >= low && v <= high; }));
    if (positions.size() != expected) std::abort();
  }

  if (width <= 32) {
    std::uint32_t block[32];
    const std::size_t block_len = 4 * std::size_t{width};
    for (std::size_t at = 0; width > 0 && at + block_len <= area.size() && at * 8 / width + 32 <= rows;
         at += block_len) {
      sarvik::bitpacker::unpack_block32(width, area.data() + at, block);
      for (std::uint32_t i = 0; i < 32; ++i) {
        if (block[i] != values[at * 8 / width + i]) std::abort();
      }
    }
  }
  return 0;
}
