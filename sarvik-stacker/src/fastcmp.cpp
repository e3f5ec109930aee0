/*
 * Tests two byte strings for equality with unaligned little-endian word loads, picking the load
 * width by length. Each length band then needs at most two overlapping loads, plus a loop of
 * 16-byte steps for long strings.
 */
#include "sarvik/stacker/fastcmp.hpp"

#include "sarvik/common/binary_serializable.hpp"

namespace sarvik::stacker {

namespace {

using common::load_le;

bool eq16(const std::uint8_t* a, const std::uint8_t* b) {
  return load_le<std::uint64_t>(a) == load_le<std::uint64_t>(b) &&
         load_le<std::uint64_t>(a + 8) == load_le<std::uint64_t>(b + 8);
}

}  // namespace

bool fast_short_slice_compare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t len = a.size();
  if (len != b.size()) return false;
  const std::uint8_t* pa = a.data();
  const std::uint8_t* pb = b.data();
  if (len < 4) {
    for (std::size_t i = 0; i < len; ++i) {
      if (pa[i] != pb[i]) return false;
    }
    return true;
  }
  // For length 5, the loads cover bytes 0–3 and 1–4, which together span all five.
  if (len < 8) {
    return load_le<std::uint32_t>(pa) == load_le<std::uint32_t>(pb) &&
           load_le<std::uint32_t>(pa + len - 4) == load_le<std::uint32_t>(pb + len - 4);
  }
  if (len <= 16) {
    return load_le<std::uint64_t>(pa) == load_le<std::uint64_t>(pb) &&
           load_le<std::uint64_t>(pa + len - 8) == load_le<std::uint64_t>(pb + len - 8);
  }
  const std::size_t whole = len / 16 * 16;
  for (std::size_t i = 0; i < whole; i += 16) {
    if (!eq16(pa + i, pb + i)) return false;
  }
  // For length 20, the loop checks bytes 0–15 and this check covers 4–19, overlapping on 4–15.
  return eq16(pa + len - 16, pb + len - 16);
}

}  // namespace sarvik::stacker
